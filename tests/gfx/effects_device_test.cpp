// Compiling real effect files: registration order, the failures a compile returns, and the
// demo hosts' Y/N prompt after a failure.
#include <gtest/gtest.h>

#include <string>

#include "app/compile_prompt.h"
#include "device_env.h"
#include "gfx/effects.h"

namespace {

// Fails to compile because `undeclared` is never declared, and the tests look for that word in the
// messages; its technique sits on the second line.
const char* const kBrokenEffect = "float4 ps() : COLOR0 { return undeclared; }\n"
                                  "technique t { pass p { PixelShader = compile ps_2_0 ps(); } }\n";

// Reads the whole file in 4096-byte chunks; a file that cannot be opened gives an empty string.
std::string fileText(const char* path) {
    std::string text;
    std::FILE* f = std::fopen(path, "rb");
    char buffer[4096];
    size_t n;
    while (f && (n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
        text.append(buffer, n);
    if (f)
        std::fclose(f);
    return text;
}

// The search resumes one character past each match, so overlapping matches count: count("aaa",
// "aa") is 2.
size_t count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

TEST(EffectsCompile, RegistersInListOrderWithDuplicates) {
    Effects effects;
    // The list is path/name pairs ending in nullptr; each pair adds an entry even when a name
    // repeats, so size is 3, and find returns the earliest entry under a name.
    const char* const list[] = {kTestEffectPath, "test", kTestEffectPath, "again", kTestEffectPath, "test", nullptr};
    StdoutHook out;
    effects.compile(list);
    EXPECT_EQ(out.text(), std::string("Effects::Compiling ") + kTestEffectPath + "\n" + "Effects::Compiling " +
                              kTestEffectPath + "\n" + "Effects::Compiling " + kTestEffectPath + "\n" +
                              "Effects::Done Compiling\n");
    ASSERT_EQ(effects.size(), 3);
    EXPECT_EQ(effects.find("test"), effects.objects[0]);
    EXPECT_EQ(effects.find("again"), effects.objects[1]);
}

TEST(EffectsCompile, WithoutAHandlerAFailureIsReturnedAndEndsTheList) {
    const std::string broken = tempPath("gfx_broken_returned.fx");
    writeTextFile(broken, kBrokenEffect);
    Effects effects;
    // With no onFailure handler the compile stops at the broken pair: only "good" is registered,
    // "later" is never tried, and neither the done line nor a prompt is printed.
    const char* const list[] = {kTestEffectPath, "good", broken.c_str(), "broken", kTestEffectPath, "later", nullptr};
    StdoutHook out;
    testing::internal::CaptureStderr();
    const std::vector<EffectFailure> failures = effects.compile(list);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "the library itself shows no box";
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0].path, broken);
    EXPECT_STREQ(failures[0].name, "broken");
    EXPECT_NE(failures[0].messages.find("undeclared"), std::string::npos) << failures[0].messages;
    EXPECT_EQ(effects.size(), 1);
    EXPECT_EQ(out.text().find("Effects::Done Compiling"), std::string::npos);
    EXPECT_EQ(out.text().find("try again"), std::string::npos);
}

TEST(EffectsCompile, FailureAnsweredNoKeepsTheEffectsBeforeIt) {
    const std::string broken = tempPath("gfx_broken_no.fx");
    writeTextFile(broken, kBrokenEffect);
    Effects effects;
    effects.onFailure = askToCompileAgain;
    const char* const list[] = {kTestEffectPath, "good", broken.c_str(), "broken", kTestEffectPath, "later", nullptr};
    // Clears key presses left by earlier tests, so only the queued 'N' answers the prompt.
    win32ResetKeyState();
    win32SimulateKeyPress('N');
    StdoutHook out;
    testing::internal::CaptureStderr();
    EXPECT_EQ(effects.compile(list).size(), 1u);
    const std::string boxes = testing::internal::GetCapturedStderr();
    // rfind from position 0 only matches at the start, so this checks that the box's text begins
    // with the file's title.
    EXPECT_EQ(boxes.rfind("MessageBox [Shader Compilation Error In [" + broken + "]] ", 0), 0u) << boxes;
    EXPECT_EQ(count(boxes, "MessageBox ["), 1u);
    EXPECT_EQ(effects.size(), 1);
    EXPECT_EQ(effects.names[0], std::string("good"));
    EXPECT_NE(out.text().find("Compiling shaders failed. try again Y/N (waiting for response)\n"), std::string::npos);
    EXPECT_EQ(out.text().find("Effects::Done Compiling"), std::string::npos);
    // Only "good" and "broken" print a compiling line; answering N ends the list.
    EXPECT_EQ(count(out.text(), "Effects::Compiling"), 2u);  // the pair after the failure is not tried
}

TEST(EffectsCompile, FailureAnsweredYesAfterTheFixRecompilesTheWholeList) {
    const std::string broken = tempPath("gfx_broken_yes.fx");
    writeTextFile(broken, kBrokenEffect);
    const std::string fixed = fileText(kTestEffectPath);
    Effects effects;
    const char* const earlier[] = {kTestEffectPath, "earlier", nullptr};
    // Registers "earlier" first, so the final size of 2 shows that the retry cleared the library
    // rather than adding to it.
    effects.compile(earlier);
    const char* const list[] = {kTestEffectPath, "good", broken.c_str(), "fixed", nullptr};
    effects.onFailure = askToCompileAgain;
    win32ResetKeyState();
    // The author fixes the file while the prompt waits, then answers Y.
    StdoutHook out([&](const std::string& chunk) {
        if (chunk.find("try again Y/N") != std::string::npos) {
            writeTextFile(broken, fixed);
            win32SimulateKeyPress('Y');
        }
    });
    testing::internal::CaptureStderr();
    EXPECT_EQ(effects.compile(list).size(), 1u) << "the failure before the fix is returned";
    EXPECT_EQ(count(testing::internal::GetCapturedStderr(), "MessageBox ["), 1u);
    // The retry cleared the library first: exactly the list's entries remain.
    ASSERT_EQ(effects.size(), 2);
    EXPECT_EQ(effects.names[0], std::string("good"));
    EXPECT_EQ(effects.names[1], std::string("fixed"));
    EXPECT_EQ(count(out.text(), "Effects::Done Compiling\n"), 1u);
    // The broken path compiles twice: once failing and once after the fix.
    EXPECT_EQ(count(out.text(), "Effects::Compiling " + broken), 2u);
}

}  // namespace

namespace {

// One effect file recompiled alone: a broken save keeps the old effect drawing and hands back
// the compiler's "file(line,column): error: ..." lines without asking; a fixed save swaps the new
// effect in for every entry of that file.
TEST(EffectsReloadFile, ABrokenSaveKeepsTheOldEffectAndAFixedOneSwapsIn) {
    const std::string path = tempPath("gfx_reload_one.fx");
    writeTextFile(path, fileText(kTestEffectPath));
    Effects effects;
    // Fails the test if it is called, since a reload must return its error without asking.
    effects.onFailure = [](const EffectFailure&) {
        ADD_FAILURE() << "the reload asked";
        return CompileAnswer::GiveUp;
    };
    const char* const list[] = {path.c_str(), "one", kTestEffectPath, "other", path.c_str(), "two", nullptr};
    StdoutHook quiet;
    effects.compile(list);
    ASSERT_EQ(effects.size(), 3);
    const std::vector<ID3DXEffect*> before = effects.objects;
    // Selects entry "one", whose object the fixed reload replaces; the last check shows current()
    // returns the new object.
    effects.setCurrentRef("one");
    ASSERT_EQ(effects.current(), before[0]);

    writeTextFile(path, std::string("\n\n") + kBrokenEffect);
    const FileReload broken = effects.reloadFile(path.c_str());
    // The path is listed twice, so two entries belong to it.
    EXPECT_EQ(broken.entries, 2);
    EXPECT_EQ(broken.error.rfind(path + "(3,", 0), 0u) << broken.error;
    EXPECT_NE(broken.error.find("): error: "), std::string::npos) << broken.error;
    EXPECT_NE(broken.error.back(), '\n');
    // After the broken save every object is unchanged, including both entries of the reloaded
    // file.
    EXPECT_EQ(effects.objects, before);

    writeTextFile(path, fileText(kTestEffectPath));
    const FileReload fixed = effects.reloadFile(path.c_str());
    EXPECT_FALSE(fixed.failed()) << fixed.error;
    EXPECT_NE(effects.objects[0], before[0]);
    // Both entries of the file share the one new object, while the other file's entry keeps its
    // old one.
    EXPECT_EQ(effects.objects[2], effects.objects[0]);
    EXPECT_EQ(effects.objects[1], before[1]);
    EXPECT_EQ(effects.current(), effects.objects[0]) << "the current effect is looked up again";
    // A file that no entry was compiled from reports zero entries.
    EXPECT_EQ(effects.reloadFile("data/none.fx").entries, 0);
}

}  // namespace
