// Effect-file preprocessor (see effect_preprocessor.h for what it covers and leaves out).
#include "platform/effect_preprocessor.h"
#include "platform/file_text.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

namespace fx {

// Writes the usual compiler form, file(line,column): error: message, so a diagnostic with no
// column (0 or less) still shows column 1.
std::string formatDiagnostic(const Diagnostic& d) {
    std::ostringstream s;
    s << d.file << "(" << d.line << "," << (d.column > 0 ? d.column : 1) << "): " << (d.warning ? "warning" : "error")
      << ": " << d.message;
    return s.str();
}

SourceLine PreprocessedSource::locate(int outputLine) const {
    if (outputLine >= 1 && outputLine <= static_cast<int>(lines.size())) return lines[outputLine - 1];
    return SourceLine{0, outputLine};
}

// Adds the offending source line and a caret under its column, looking the text up by matching
// d.file against files and taking the same index in sources; without a match, only the first
// formatted line is returned.
std::string PreprocessedSource::format(const Diagnostic& d) const {
    std::string text = formatDiagnostic(d) + "\n";
    for (size_t f = 0; f < files.size() && f < sources.size(); ++f) {
        if (files[f] != d.file) continue;
        const std::string& src = sources[f];
        size_t start = 0;
        // Skips d.line - 1 newlines to reach the start of the reported line; a line number past
        // the end of the file leaves start at npos, and no excerpt is added.
        for (int l = 1; l < d.line && start != std::string::npos; ++l) {
            start = src.find('\n', start);
            if (start != std::string::npos) ++start;
        }
        if (start == std::string::npos || start >= src.size()) break;
        size_t end = src.find_first_of("\r\n", start);
        std::string line = src.substr(start, end == std::string::npos ? std::string::npos : end - start);
        // A blank source line gives no excerpt, since a caret under nothing would not help.
        if (line.find_first_not_of(" \t") == std::string::npos) break;
        std::string caret;
        // The caret copies tabs from the source line so it stays aligned in a terminal; e.g.
        // column 5 of "\tx = y;" yields a tab, three spaces and "^". Columns past the line's end
        // stop the padding at the end.
        for (int c = 1; c < d.column && static_cast<size_t>(c) <= line.size(); ++c)
            caret += line[static_cast<size_t>(c) - 1] == '\t' ? '\t' : ' ';
        text += "    " + line + "\n    " + caret + "^\n";
        break;
    }
    return text;
}

// Resolves the include relative to the directory of the including file (up to its last '/' or
// '\\'): parent "fx/a.fx" and name "b.fxh" give "fx/b.fxh". A name starting with '/' is used as it
// is, and a parent without a slash leaves the name bare. The system flag changes nothing here.
bool openIncludeFromDisk(const std::string& name, bool /*system*/, const std::string& parent, std::string& text,
                         std::string& path) {
    std::string dir;
    size_t slash = parent.find_last_of("/\\");
    if (slash != std::string::npos) dir = parent.substr(0, slash + 1);
    path = (!name.empty() && name[0] == '/') ? name : dir + name;
    return readFileText(path, text);
}

namespace {

struct Token {
    // Space tokens are kept in every token list so that join can rebuild the line with its
    // original spacing.
    enum Kind { Ident, Number, String, Punct, Space } kind;
    std::string text;
    int column = 0;  // 1-based column in the logical line, 0 for generated tokens
};

struct Macro {
    bool function = false;
    std::vector<std::string> params;
    std::vector<Token> body;
};

bool identStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
bool identChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// Splits one logical line, which holds no newline, into tokens from offset from. Columns are
// offsets in the whole string plus one, not offsets from from, so a directive name keeps its real
// column. Whitespace runs become one Space token; an unterminated string runs to the end of the
// line.
std::vector<Token> tokenize(const std::string& s, size_t from = 0) {
    std::vector<Token> out;
    size_t i = from;
    while (i < s.size()) {
        size_t start = i;
        char c = s[i];
        Token t{Token::Punct, "", static_cast<int>(start) + 1};
        if (c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v') {
            while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\r' || s[i] == '\f' || s[i] == '\v')) ++i;
            t.kind = Token::Space;
        } else if (identStart(c)) {
            while (i < s.size() && identChar(s[i])) ++i;
            t.kind = Token::Ident;
        } else if (std::isdigit(static_cast<unsigned char>(c)) ||
                   (c == '.' && i + 1 < s.size() && std::isdigit(static_cast<unsigned char>(s[i + 1])))) {
            // Numbers are read as preprocessing numbers: digits, letters, '_' and '.' all extend
            // the token, so "1.5f", "0x1F" and "3abc" are each one token.
            ++i;
            while (i < s.size()) {
                if (identChar(s[i]) || s[i] == '.') {
                    ++i;
                } else if ((s[i] == '+' || s[i] == '-') && (s[i - 1] == 'e' || s[i - 1] == 'E')) {
                    ++i;
                } else {
                    break;
                }
            }
            t.kind = Token::Number;
        } else if (c == '"' || c == '\'') {
            ++i;
            while (i < s.size() && s[i] != c) i += (s[i] == '\\' && i + 1 < s.size()) ? 2 : 1;
            if (i < s.size()) ++i;
            t.kind = Token::String;
        } else {
            // Only these two-character operators are joined; anything else, including "->" or
            // "+=", is split into single-character Punct tokens.
            static const char* const two[] = {"##", "<<", ">>", "<=", ">=", "==", "!=", "&&", "||"};
            i += 1;
            for (const char* op : two)
                if (s.compare(start, 2, op) == 0) i = start + 2;
        }
        t.text = s.substr(start, i - start);
        out.push_back(std::move(t));
    }
    return out;
}

std::string join(const std::vector<Token>& tokens) {
    std::string s;
    for (const Token& t : tokens) s += t.text;
    return s;
}

// The first token other than a space, when it is an identifier.
bool firstIdentifier(const std::vector<Token>& tokens, std::string& out) {
    // Leading spaces are skipped, but the first other token must be an identifier or the answer is
    // false.
    for (const Token& t : tokens) {
        if (t.kind == Token::Space) continue;
        if (t.kind != Token::Ident) return false;
        out = t.text;
        return true;
    }
    return false;
}

// A logical line: text with comments and splices removed, where it starts, and how many
// further physical lines its splices swallowed.
struct LogicalLine {
    // The line's text with comments removed and splices joined; it never contains a newline.
    std::string text;
    // The 1-based physical line where this logical line starts.
    int line = 1;
    // How many backslash-newline splices were joined into it; run emits that many blank lines
    // after it so the output stays line for line with the file.
    int spliced = 0;
};

// Comments and splices are handled here, before tokenizing. Each physical newline ends a logical
// line, even inside a block comment, so a comment spanning three lines yields three output lines.
// String and character literals are copied as they stand, so "//" inside a string survives; a
// literal stops at the end of its line.
std::vector<LogicalLine> splitLines(const std::string& src) {
    std::vector<LogicalLine> lines;
    LogicalLine cur;
    int physical = 1;
    bool inBlock = false;
    size_t i = 0;
    // endLine always starts the next logical line at the current physical count, which already
    // includes any splices in the line just ended.
    auto endLine = [&] {
        lines.push_back(cur);
        ++physical;
        cur = LogicalLine{};
        cur.line = physical;
    };
    while (i < src.size()) {
        char c = src[i];
        // A backslash followed by \n, \r\n or \r joins the next physical line onto this one;
        // physical still advances so the following line number is right.
        if (c == '\\' && (i + 1 < src.size()) && (src[i + 1] == '\n' || src[i + 1] == '\r')) {
            i += (src[i + 1] == '\r' && i + 2 < src.size() && src[i + 2] == '\n') ? 3 : 2;
            ++cur.spliced;
            ++physical;
            continue;
        }
        // The '\r' of a CRLF pair is dropped, so CRLF and LF files give the same text.
        if (c == '\r' && i + 1 < src.size() && src[i + 1] == '\n') {
            ++i;
            continue;
        }
        if (c == '\n') {
            ++i;
            // A line inside a block comment continues the comment on its own output line.
            endLine();
            continue;
        }
        if (inBlock) {
            if (c == '*' && i + 1 < src.size() && src[i + 1] == '/') {
                inBlock = false;
                i += 2;
                cur.text += ' ';
            } else {
                ++i;
            }
            continue;
        }
        if (c == '/' && i + 1 < src.size() && src[i + 1] == '*') {
            inBlock = true;
            i += 2;
            continue;
        }
        if (c == '/' && i + 1 < src.size() && src[i + 1] == '/') {
            while (i < src.size() && src[i] != '\n') ++i;
            continue;
        }
        if (c == '"' || c == '\'') {
            size_t start = i++;
            while (i < src.size() && src[i] != c && src[i] != '\n') i += (src[i] == '\\' && i + 1 < src.size()) ? 2 : 1;
            if (i < src.size() && src[i] == c) ++i;
            cur.text.append(src, start, i - start);
            continue;
        }
        cur.text += c;
        ++i;
    }
    // The last line is kept when it has text or splices, so a file without a final newline loses
    // nothing, and a trailing newline does not add an empty line; an empty source still yields one
    // line.
    if (!cur.text.empty() || cur.spliced > 0 || lines.empty()) lines.push_back(cur);
    return lines;
}

// Runs the main file and its includes, writing text, line map, file names and sources into out_
// and appending diagnostics to errors_. The macro table is shared by all files, so a #define in an
// include stays in force for the including file after the include, while each run keeps its own
// stack of open conditionals.
class Preprocessor {
public:
    Preprocessor(const IncludeOpener& opener, PreprocessedSource& out, std::vector<Diagnostic>& errors)
        : opener_(opener), out_(out), errors_(errors) {}

    // Macros given by the caller are object-like; the value is tokenized without trimming, and a
    // later definition of the same name replaces the earlier one.
    void define(const std::string& name, const std::string& value) {
        Macro m;
        m.body = tokenize(value);
        macros_[name] = std::move(m);
    }

    void run(const std::string& text, const std::string& name, int depth);

private:
    struct Conditional {
        // Whether the region around this #if is being emitted; when it is not, no branch of this
        // #if can become active.
        bool parentActive;
        // Set once a branch has been chosen, so every later #elif and #else stays inactive.
        bool taken;
        // Whether lines of the current branch are emitted.
        bool active;
        bool sawElse;
        // The line of the opening directive, used when the file ends before #endif.
        int line;
    };

    // file is an index into out_.files; every diagnostic the preprocessor raises is an error,
    // never a warning.
    void error(int file, int line, int column, const std::string& message) {
        errors_.push_back(Diagnostic{out_.files[file], line, column, message, false});
    }
    // Every call adds exactly one output line and one SourceLine, which keeps out_.lines indexed
    // by output line for locate.
    void emit(const std::string& text, int file, int line) {
        out_.text += text;
        out_.text += '\n';
        out_.lines.push_back(SourceLine{file, line});
    }

    // A directive line once its name is read: where it stands and the tokens after the name.
    struct DirectiveLine {
        std::string name;
        int file = 0;
        int line = 0;
        int column = 0;
        // The tokens after the directive name, spaces included, e.g. the leading space of "#define
        // X 1".
        std::vector<Token> rest;
    };
    void error(const DirectiveLine& d, const std::string& message) { error(d.file, d.line, d.column, message); }

    std::vector<Token> expand(const std::vector<Token>& in, std::set<std::string>& disabled, bool& ok);
    // A function-like macro's body with its parameters replaced by the arguments.
    std::vector<Token> substituteArguments(const Macro& m, const std::vector<std::vector<Token>>& args,
                                           std::set<std::string>& disabled, bool& ok);
    void directive(const LogicalLine& l, size_t hash, int file, int depth, std::vector<Conditional>& conds);
    bool readDirective(const LogicalLine& l, size_t hash, int file, DirectiveLine& d);
    // #if, #ifdef, #ifndef, #elif, #else and #endif, which act in skipped text too. False for
    // any other directive.
    bool conditionalDirective(const DirectiveLine& d, std::vector<Conditional>& conds);
    void openConditional(const DirectiveLine& d, std::vector<Conditional>& conds);
    void continueConditional(const DirectiveLine& d, std::vector<Conditional>& conds);
    void closeConditional(const DirectiveLine& d, std::vector<Conditional>& conds);
    bool conditionHolds(const DirectiveLine& d);
    void defineMacro(const DirectiveLine& d);
    // Reads the parameter names from just after the opening parenthesis at j; leaves j past the
    // closing one.
    bool readMacroParameters(const DirectiveLine& d, const std::string& macroName, size_t& j,
                             std::vector<std::string>& params);
    void undefineMacro(const DirectiveLine& d);
    void include(const DirectiveLine& d, int depth);
    bool includeTarget(const DirectiveLine& d, std::string& name, bool& system);
    void userError(const DirectiveLine& d);
    bool evaluate(std::vector<Token> tokens, long long& value, std::string& why);

    const IncludeOpener& opener_;
    PreprocessedSource& out_;
    std::vector<Diagnostic>& errors_;
    std::map<std::string, Macro> macros_;
};

// The arguments of a function-like macro invocation whose "(" is at open. Leaves close at the
// matching ")"; false when the line ends first.
bool collectArguments(const std::vector<Token>& in, size_t open, std::vector<std::vector<Token>>& args, size_t& close) {
    args.assign(1, {});
    int level = 0;
    size_t k = open + 1;
    for (; k < in.size(); ++k) {
        const std::string& s = in[k].text;
        if (in[k].kind == Token::Punct && s == "(") ++level;
        if (in[k].kind == Token::Punct && s == ")") {
            if (level == 0) break;
            --level;
        }
        if (in[k].kind == Token::Punct && s == "," && level == 0) {
            args.emplace_back();
            continue;
        }
        args.back().push_back(in[k]);
    }
    close = k;
    // False when no matching ')' exists in the token list, i.e. the call continues on another
    // line.
    return k < in.size();
}

// The parameter's position, or -1 when the name is not a parameter of m.
int parameterIndex(const Macro& m, const std::string& name) {
    for (size_t p = 0; p < m.params.size(); ++p)
        if (m.params[p] == name) return static_cast<int>(p);
    return -1;
}

std::vector<Token> trimmed(std::vector<Token> v) {
    while (!v.empty() && v.front().kind == Token::Space) v.erase(v.begin());
    while (!v.empty() && v.back().kind == Token::Space) v.pop_back();
    return v;
}

// The nearest token other than a space before (dir -1) or after (dir 1) position b.
const Token* neighbour(const std::vector<Token>& body, size_t b, int dir) {
    for (long n = static_cast<long>(b) + dir; n >= 0 && n < static_cast<long>(body.size()); n += dir)
        if (body[n].kind != Token::Space) return &body[n];
    return nullptr;
}

// #argument: the argument's text as a string literal.
Token stringized(const std::vector<Token>& arg) {
    std::string s = "\"";
    // Inner spacing of the argument is kept as written and quotes and backslashes are escaped: the
    // argument a "b" becomes the literal "a \"b\"".
    for (char c : join(trimmed(arg))) {
        if (c == '"' || c == '\\') s += '\\';
        s += c;
    }
    return Token{Token::String, s + "\"", 0};
}

// Token pasting: glue the neighbours of each ## together.
void pasteTokens(std::vector<Token>& replaced) {
    // Spaces on both sides of ## are skipped, the two neighbours' texts are glued and
    // re-tokenized, and scanning resumes at the glued result, so chains collapse fully: a ## b ##
    // c gives abc. A ## with no token on one side is left in place.
    for (size_t p = 0; p < replaced.size(); ++p) {
        if (!(replaced[p].kind == Token::Punct && replaced[p].text == "##")) continue;
        size_t l = p, r = p + 1;
        while (l > 0 && replaced[l - 1].kind == Token::Space) --l;
        while (r < replaced.size() && replaced[r].kind == Token::Space) ++r;
        if (l == 0 || r >= replaced.size()) continue;
        std::string glued = replaced[l - 1].text + replaced[r].text;
        // Re-tokenizing means a paste that does not form one token, such as "+" with "-", yields
        // two Punct tokens.
        std::vector<Token> g = tokenize(glued);
        replaced.erase(replaced.begin() + (l - 1), replaced.begin() + (r + 1));
        replaced.insert(replaced.begin() + (l - 1), g.begin(), g.end());
        p = l - 1;
    }
}

// Replaces macro names in a token list, rescanning each replacement. disabled holds the macros
// being expanded, so a macro that names itself stops there: with #define X X+1, X becomes X+1 and
// not endless text. ok turns false on a call whose ')' is missing or whose argument count is
// wrong; expansion then stops and the tokens produced so far are returned.
std::vector<Token> Preprocessor::expand(const std::vector<Token>& in, std::set<std::string>& disabled, bool& ok) {
    std::vector<Token> out;
    for (size_t i = 0; i < in.size(); ++i) {
        const Token& t = in[i];
        auto it = t.kind == Token::Ident ? macros_.find(t.text) : macros_.end();
        if (it == macros_.end() || disabled.count(t.text)) {
            out.push_back(t);
            continue;
        }
        const Macro& m = it->second;
        std::vector<Token> replaced;
        if (!m.function) {
            replaced = m.body;
        } else {
            size_t open = i + 1;
            while (open < in.size() && in[open].kind == Token::Space) ++open;
            if (open >= in.size() || in[open].text != "(") {
                out.push_back(t);  // a function-like macro name without arguments stays as it is
                continue;
            }
            std::vector<std::vector<Token>> args;
            // collectArguments moves i onto the closing ')', so the loop's ++i carries on after
            // the call.
            if (!collectArguments(in, open, args, i)) {
                ok = false;
                return out;
            }
            // "F()" reads as one blank argument; for a macro with no parameters it is dropped so
            // the counts match, while a one-parameter macro keeps it as an empty argument.
            if (args.size() == 1 && m.params.empty() && join(args[0]).find_first_not_of(" \t") == std::string::npos)
                args.clear();
            if (args.size() != m.params.size()) {
                ok = false;
                return out;
            }
            replaced = substituteArguments(m, args, disabled, ok);
        }
        pasteTokens(replaced);
        // The name is disabled only while its own replacement is rescanned, so a later use of it
        // on the same line expands again.
        disabled.insert(t.text);
        std::vector<Token> rescanned = expand(replaced, disabled, ok);
        disabled.erase(t.text);
        // Spaces around each expansion keep it from gluing onto its neighbours when joined: "-"
        // followed by a macro that expands to "-1" gives "- -1", not "--1".
        out.push_back(Token{Token::Space, " ", 0});
        out.insert(out.end(), rescanned.begin(), rescanned.end());
        out.push_back(Token{Token::Space, " ", 0});
    }
    return out;
}

// Builds a function-like macro's replacement: #param becomes a string literal, a parameter beside
// ## is pasted unexpanded, and any other parameter is replaced by its fully expanded, trimmed
// argument. Expansion here uses the caller's disabled set, so the outer macro stays disabled
// inside its own arguments.
std::vector<Token> Preprocessor::substituteArguments(const Macro& m, const std::vector<std::vector<Token>>& args,
                                                     std::set<std::string>& disabled, bool& ok) {
    std::vector<Token> replaced;
    const std::vector<Token>& body = m.body;
    for (size_t b = 0; b < body.size(); ++b) {
        const Token& bt = body[b];
        // A '#' not followed by a parameter name is copied as an ordinary token.
        if (bt.kind == Token::Punct && bt.text == "#") {
            const Token* next = neighbour(body, b, 1);
            int p = next && next->kind == Token::Ident ? parameterIndex(m, next->text) : -1;
            if (p >= 0) {
                replaced.push_back(stringized(args[p]));
                while (&body[b] != next) ++b;
                continue;
            }
        }
        int p = bt.kind == Token::Ident ? parameterIndex(m, bt.text) : -1;
        if (p < 0) {
            replaced.push_back(bt);
            continue;
        }
        // An argument beside ## is pasted as written; elsewhere it is expanded first.
        const Token* prev = neighbour(body, b, -1);
        const Token* next = neighbour(body, b, 1);
        bool pasted = (prev && prev->text == "##") || (next && next->text == "##");
        std::vector<Token> arg = trimmed(args[p]);
        if (!pasted) arg = expand(arg, disabled, ok);
        replaced.insert(replaced.end(), arg.begin(), arg.end());
    }
    return replaced;
}

// Integer expression of #if / #elif, after defined() and macro expansion.
class ExpressionParser {
public:
    // Space tokens are dropped, so the parser sees only operands and operators.
    explicit ExpressionParser(std::vector<Token> tokens) {
        for (Token& t : tokens)
            if (t.kind != Token::Space) tokens_.push_back(std::move(t));
    }
    // value is set even when parsing fails; the first recorded error is reported, and tokens left
    // over after a whole expression count as an error, e.g. "1 2" gives "unexpected '2'".
    bool parse(long long& value, std::string& why) {
        value = ternary();
        if (!error_.empty()) {
            why = error_;
            return false;
        }
        if (pos_ != tokens_.size()) {
            why = "unexpected '" + tokens_[pos_].text + "' in #if expression";
            return false;
        }
        return true;
    }

private:
    // Past the end this returns an empty string, which precedence does not know, so the binary
    // loop stops.
    const std::string& peek() const {
        static const std::string none;
        return pos_ < tokens_.size() ? tokens_[pos_].text : none;
    }
    // Only Punct tokens match, so an identifier or number that happens to read like an operator is
    // never taken for one.
    bool accept(const char* op) {
        if (pos_ < tokens_.size() && tokens_[pos_].kind == Token::Punct && tokens_[pos_].text == op) {
            ++pos_;
            return true;
        }
        return false;
    }
    // Both arms are always parsed and evaluated, and ?: nests to the right: "0 ? 1 : 2 ? 3 : 4"
    // gives 3. An error in the arm not chosen, such as 1/0, still fails the whole expression.
    long long ternary() {
        Nest nest(*this);
        if (!nest.ok) return 0;
        long long c = binary(0);
        if (accept("?")) {
            long long a = ternary();
            if (!accept(":")) fail("expected ':' in #if expression");
            long long b = ternary();
            return c ? a : b;
        }
        return c;
    }
    // C's precedence, higher numbers binding tighter; any other punctuation, such as ')', ':' or
    // '?', gets -1 and ends a binary run.
    static int precedence(const std::string& op) {
        static const std::map<std::string, int> p = {{"||", 1}, {"&&", 2}, {"|", 3},  {"^", 4},  {"&", 5},
                                                     {"==", 6}, {"!=", 6}, {"<", 7},  {">", 7},  {"<=", 7},
                                                     {">=", 7}, {"<<", 8}, {">>", 8}, {"+", 9},  {"-", 9},
                                                     {"*", 10}, {"/", 10}, {"%", 10}};
        auto it = p.find(op);
        return it == p.end() ? -1 : it->second;
    }
    // Precedence climbing: the right operand is read with prec + 1, so operators of one level
    // group to the left. "8-2-1" reads 8, then rhs 2 (the second '-' is below 10), giving 6, then
    // 6-1 = 5; "1+2*3" reads rhs as 2*3 since '*' is 10, giving 7. Both sides of && and || are
    // always evaluated.
    long long binary(int minPrec) {
        long long lhs = unary();
        while (pos_ < tokens_.size() && tokens_[pos_].kind == Token::Punct) {
            std::string op = peek();
            int prec = precedence(op);
            if (prec < 0 || prec < minPrec) break;
            ++pos_;
            long long rhs = binary(prec + 1);
            if (op == "||") lhs = lhs || rhs;
            else if (op == "&&") lhs = lhs && rhs;
            else if (op == "|") lhs |= rhs;
            else if (op == "^") lhs ^= rhs;
            else if (op == "&") lhs &= rhs;
            else if (op == "==") lhs = lhs == rhs;
            else if (op == "!=") lhs = lhs != rhs;
            else if (op == "<") lhs = lhs < rhs;
            else if (op == ">") lhs = lhs > rhs;
            else if (op == "<=") lhs = lhs <= rhs;
            else if (op == ">=") lhs = lhs >= rhs;
            else if (op == "<<") lhs = (rhs >= 0 && rhs < 63) ? wrapped(bits(lhs) << rhs) : 0;
            else if (op == ">>") lhs = (rhs >= 0 && rhs < 63) ? lhs >> rhs : 0;
            else if (op == "+") lhs = wrapped(bits(lhs) + bits(rhs));
            else if (op == "-") lhs = wrapped(bits(lhs) - bits(rhs));
            else if (op == "*") lhs = wrapped(bits(lhs) * bits(rhs));
            else if (rhs == 0) fail("division by zero in #if expression");
            else if (rhs == -1) lhs = op == "/" ? wrapped(0 - bits(lhs)) : 0;  // LLONG_MIN / -1 wraps
            else if (op == "/") lhs /= rhs;
            else lhs %= rhs;
        }
        return lhs;
    }
    // Prefix operators, parentheses and operands. Each prefix operator or parenthesis is one Nest
    // level, so "!!!...x" deeper than kMaxDepth is refused instead of growing the stack.
    long long unary() {
        Nest nest(*this);
        if (!nest.ok) return 0;
        if (accept("!")) return !unary();
        if (accept("-")) return wrapped(0 - bits(unary()));
        if (accept("+")) return unary();
        if (accept("~")) return ~unary();
        if (accept("(")) {
            long long v = ternary();
            if (!accept(")")) fail("expected ')' in #if expression");
            return v;
        }
        if (pos_ >= tokens_.size()) {
            fail("missing operand in #if expression");
            return 0;
        }
        const Token& t = tokens_[pos_++];
        // Any identifier left after macro expansion, such as an undefined macro, is taken as 0.
        if (t.kind == Token::Ident) return 0;  // an undefined name counts as 0
        if (t.kind == Token::Number) {
            std::string digits = t.text;
            while (!digits.empty() && std::strchr("uUlL", digits.back())) digits.pop_back();
            char* end = nullptr;
            long long v = std::strtoll(digits.c_str(), &end, 0);
            if (digits.empty() || *end != '\0') fail("invalid integer '" + t.text + "' in #if expression");
            return v;
        }
        fail("unexpected '" + t.text + "' in #if expression");
        return 0;
    }
    // Only the first error is kept, since later ones usually follow from it.
    void fail(const std::string& why) {
        if (error_.empty()) error_ = why;
    }
    // One level of the parser's recursion (a prefix operator, a parenthesis, a ?: arm); past
    // kMaxDepth the expression is refused and the rest of it skipped, so the stack stays small.
    struct Nest {
        ExpressionParser& parser;
        bool ok;
        // depth_ is incremented even when the limit is hit, and the destructor always decrements
        // it, so depth returns to zero. Moving pos_ to the end makes every outer level stop
        // consuming tokens.
        explicit Nest(ExpressionParser& p) : parser(p), ok(++p.depth_ <= kMaxDepth) {
            if (ok) return;
            parser.fail("#if expression nested too deeply");
            parser.pos_ = parser.tokens_.size();
        }
        ~Nest() { --parser.depth_; }
    };
    // The arithmetic of #if wraps around in 64 bits, as the compilers' preprocessors do.
    static unsigned long long bits(long long v) { return static_cast<unsigned long long>(v); }
    static long long wrapped(unsigned long long v) { return static_cast<long long>(v); }

    static constexpr int kMaxDepth = 256;
    std::vector<Token> tokens_;
    size_t pos_ = 0;
    int depth_ = 0;
    std::string error_;
};

// defined X and defined(X) are turned into 1 or 0 before expansion, so the name after defined is
// never itself expanded; the remaining tokens are expanded and then parsed as an integer
// expression.
bool Preprocessor::evaluate(std::vector<Token> tokens, long long& value, std::string& why) {
    std::vector<Token> resolved;
    for (size_t i = 0; i < tokens.size(); ++i) {
        if (tokens[i].kind == Token::Ident && tokens[i].text == "defined") {
            size_t j = i + 1;
            while (j < tokens.size() && tokens[j].kind == Token::Space) ++j;
            bool paren = j < tokens.size() && tokens[j].text == "(";
            if (paren)
                for (++j; j < tokens.size() && tokens[j].kind == Token::Space;) ++j;
            if (j >= tokens.size() || tokens[j].kind != Token::Ident) {
                why = "'defined' needs a macro name";
                return false;
            }
            bool isDefined = macros_.count(tokens[j].text) > 0;
            if (paren) {
                for (++j; j < tokens.size() && tokens[j].kind == Token::Space;) ++j;
                if (j >= tokens.size() || tokens[j].text != ")") {
                    why = "expected ')' after 'defined('";
                    return false;
                }
            }
            resolved.push_back(Token{Token::Number, isDefined ? "1" : "0", 0});
            // i moves to the last token of the defined operator (the name or the ')'), and the
            // loop's ++i continues after it.
            i = j;
            continue;
        }
        resolved.push_back(tokens[i]);
    }
    std::set<std::string> disabled;
    bool ok = true;
    std::vector<Token> expanded = expand(resolved, disabled, ok);
    if (!ok) {
        why = "malformed macro invocation in #if expression";
        return false;
    }
    ExpressionParser parser(std::move(expanded));
    return parser.parse(value, why);
}

void Preprocessor::directive(const LogicalLine& l, size_t hash, int file, int depth,
                             std::vector<Conditional>& conds) {
    DirectiveLine d;
    if (!readDirective(l, hash, file, d)) return;  // the null directive
    if (conditionalDirective(d, conds)) return;
    if (!conds.empty() && !conds.back().active) return;  // skipped text
    if (d.name == "define")
        defineMacro(d);
    else if (d.name == "undef")
        undefineMacro(d);
    else if (d.name == "include")
        include(d, depth);
    else if (d.name == "error")
        userError(d);
    else if (d.name != "pragma" && d.name != "line")  // #pragma pack_matrix is re-emitted by the caller
        error(d, "unknown preprocessor directive '#" + d.name + "'");
}

// Tokenizes the logical line after the '#'; any first token is taken as the name, so "# 1" reports
// an unknown directive "1", and a line with only '#' (the null directive) returns false.
bool Preprocessor::readDirective(const LogicalLine& l, size_t hash, int file, DirectiveLine& d) {
    std::vector<Token> tokens = tokenize(l.text, hash + 1);
    size_t i = 0;
    while (i < tokens.size() && tokens[i].kind == Token::Space) ++i;
    if (i >= tokens.size()) return false;
    d.name = tokens[i].text;
    d.file = file;
    d.line = l.line;
    d.column = tokens[i].column;
    d.rest.assign(tokens.begin() + static_cast<long>(i) + 1, tokens.end());
    return true;
}

bool Preprocessor::conditionalDirective(const DirectiveLine& d, std::vector<Conditional>& conds) {
    if (d.name == "if" || d.name == "ifdef" || d.name == "ifndef")
        openConditional(d, conds);
    else if (d.name == "elif" || d.name == "else")
        continueConditional(d, conds);
    else if (d.name == "endif")
        closeConditional(d, conds);
    else
        return false;
    return true;
}

// Inside an inactive region the condition is not evaluated, so its errors are not reported, and
// the new entry stays inactive with taken false; since parentActive is false, none of its branches
// can open later.
void Preprocessor::openConditional(const DirectiveLine& d, std::vector<Conditional>& conds) {
    const bool active = conds.empty() || conds.back().active;
    Conditional c{active, false, false, false, d.line};
    if (active) {
        bool value = false;
        if (d.name == "if") {
            value = conditionHolds(d);
        } else {
            std::string macro;
            // A missing macro name is reported and the lookup then uses the empty name.
            if (!firstIdentifier(d.rest, macro)) error(d, "#" + d.name + " needs a macro name");
            value = macros_.count(macro) > 0;
            if (d.name == "ifndef") value = !value;
        }
        c.active = c.taken = value;
    }
    conds.push_back(c);
}

// Once a branch has been taken, or the surrounding region is inactive, every later branch is
// inactive: with #if 0, #elif 1, #else, only the #elif lines are emitted. An #elif expression is
// evaluated only when no earlier branch was taken.
void Preprocessor::continueConditional(const DirectiveLine& d, std::vector<Conditional>& conds) {
    if (conds.empty()) {
        error(d, "#" + d.name + " without #if");
        return;
    }
    Conditional& c = conds.back();
    // A branch after #else is reported but still processed with the same rules.
    if (c.sawElse) error(d, "#" + d.name + " after #else");
    if (d.name == "else") c.sawElse = true;
    if (!c.parentActive || c.taken) {
        c.active = false;
        return;
    }
    c.active = c.taken = d.name == "else" || conditionHolds(d);
}

// A stray #endif is reported and ignored, leaving any other open conditionals as they were.
void Preprocessor::closeConditional(const DirectiveLine& d, std::vector<Conditional>& conds) {
    if (conds.empty())
        error(d, "#endif without #if");
    else
        conds.pop_back();
}

// A failed evaluation is reported; the branch then follows v, which stays 0 when the failure came
// before parsing and otherwise holds what parsing produced.
bool Preprocessor::conditionHolds(const DirectiveLine& d) {
    long long v = 0;
    std::string why;
    if (!evaluate(d.rest, v, why)) error(d, why);
    return v != 0;
}

void Preprocessor::defineMacro(const DirectiveLine& d) {
    const std::vector<Token>& rest = d.rest;
    size_t j = 0;
    while (j < rest.size() && rest[j].kind == Token::Space) ++j;
    if (j >= rest.size() || rest[j].kind != Token::Ident) {
        error(d, "#define needs a macro name");
        return;
    }
    std::string macroName = rest[j].text;
    Macro m;
    ++j;
    // Only a '(' with no space before it makes a function-like macro: "#define F(x) x" takes a
    // parameter, while "#define F (x)" is object-like with body "(x)".
    if (j < rest.size() && rest[j].text == "(") {  // no space: a function-like macro
        m.function = true;
        // j is moved past the '(' first; on a bad parameter list the macro is not defined at all.
        if (!readMacroParameters(d, macroName, ++j, m.params)) return;
    }
    while (j < rest.size() && rest[j].kind == Token::Space) ++j;
    // The body is trimmed of spaces at both ends; a redefinition silently replaces the earlier
    // macro.
    m.body.assign(rest.begin() + static_cast<long>(j), rest.end());
    while (!m.body.empty() && m.body.back().kind == Token::Space) m.body.pop_back();
    macros_[macroName] = std::move(m);
}

// Names and commas must alternate up to ')': "()" gives no parameters, while "(a,)", "(,a)", "(a
// b)", "..." and a missing ')' are rejected.
bool Preprocessor::readMacroParameters(const DirectiveLine& d, const std::string& macroName, size_t& j,
                                       std::vector<std::string>& params) {
    const std::vector<Token>& rest = d.rest;
    bool expectName = true;
    for (; j < rest.size() && rest[j].text != ")"; ++j) {
        if (rest[j].kind == Token::Space) continue;
        if (expectName && rest[j].kind == Token::Ident) {
            params.push_back(rest[j].text);
            expectName = false;
        } else if (!expectName && rest[j].text == ",") {
            expectName = true;
        } else {
            error(d.file, d.line, rest[j].column, "invalid parameter list of macro '" + macroName + "'");
            return false;
        }
    }
    if (j >= rest.size() || (expectName && !params.empty())) {
        error(d, "invalid parameter list of macro '" + macroName + "'");
        return false;
    }
    ++j;  // past the closing parenthesis
    return true;
}

// Removing a macro that was never defined is not an error.
void Preprocessor::undefineMacro(const DirectiveLine& d) {
    std::string macro;
    if (!firstIdentifier(d.rest, macro))
        error(d, "#undef needs a macro name");
    else
        macros_.erase(macro);
}

// The target is resolved first, then the nesting limit of 32 is checked, then the opener is asked
// for the text, given the including file's name as parent. A missing opener or a failed open is
// reported and the line produces nothing more.
void Preprocessor::include(const DirectiveLine& d, int depth) {
    std::string includeName;
    bool system = false;
    if (!includeTarget(d, includeName, system)) {
        error(d, "#include expects \"file\" or <file>");
        return;
    }
    if (depth >= 32) {
        error(d, "#include nested too deeply");
        return;
    }
    std::string text, path;
    if (!opener_ || !opener_(includeName, system, out_.files[d.file], text, path)) {
        error(d, "cannot open include file '" + includeName + "'");
        return;
    }
    // The included file is run under the path the opener reports, or the name as written when it
    // reports none, one level deeper.
    run(text, path.empty() ? includeName : path, depth + 1);
}

// Finds the name between the first '"' or '<' and the next matching '"' or '>'; text after it is
// ignored. A target starting with anything else is macro-expanded first, so #define H "x.fxh"
// followed by #include H works.
bool Preprocessor::includeTarget(const DirectiveLine& d, std::string& name, bool& system) {
    // A target that is neither "file" nor <file> may be a macro that expands to one.
    std::string target = join(d.rest);
    size_t b = target.find_first_not_of(" \t");
    if (b != std::string::npos && target[b] != '"' && target[b] != '<') {
        std::set<std::string> disabled;
        bool ok = true;
        target = join(expand(d.rest, disabled, ok));
        b = target.find_first_not_of(" \t");
    }
    if (b == std::string::npos || (target[b] != '"' && target[b] != '<')) return false;
    system = target[b] == '<';
    size_t e = target.find(system ? '>' : '"', b + 1);
    if (e == std::string::npos) return false;
    name = target.substr(b + 1, e - b - 1);
    return true;
}

// The message is the rest of the line with leading space removed; a bare #error reports just
// "#error".
void Preprocessor::userError(const DirectiveLine& d) {
    std::string message = join(d.rest);
    size_t b = message.find_first_not_of(" \t");
    error(d, "#error" + (b == std::string::npos ? std::string() : " " + message.substr(b)));
}

// Registers the file before reading it, so its index is fixed and later includes get higher
// indices; its text is kept in sources for format. Each logical line emits exactly one output line
// (directive lines an empty one) plus one blank line per splice, and an include's lines are
// emitted in the place of its directive line.
void Preprocessor::run(const std::string& text, const std::string& name, int depth) {
    int file = static_cast<int>(out_.files.size());
    out_.files.push_back(name);
    out_.sources.push_back(text);
    std::vector<Conditional> conds;
    for (const LogicalLine& l : splitLines(text)) {
        size_t first = l.text.find_first_not_of(" \t\r\f\v");
        bool active = conds.empty() || conds.back().active;
        if (first != std::string::npos && l.text[first] == '#') {
            size_t before = out_.lines.size();
            directive(l, first, file, depth, conds);
            // glslang understands the matrix-packing pragma: keep it where it was written.
            std::vector<Token> tokens = tokenize(l.text, first + 1);
            bool keep = active && out_.lines.size() == before && l.text.find("pack_matrix") != std::string::npos;
            if (keep) {
                size_t i = 0;
                while (i < tokens.size() && tokens[i].kind == Token::Space) ++i;
                keep = i < tokens.size() && tokens[i].text == "pragma";
            }
            emit(keep ? l.text : std::string(), file, l.line);
        } else if (active) {
            std::set<std::string> disabled;
            bool ok = true;
            // Each line is expanded on its own with a fresh disabled set, so a macro call must
            // have all its arguments on the same line.
            std::vector<Token> expanded = expand(tokenize(l.text), disabled, ok);
            if (!ok) error(file, l.line, 1, "malformed macro invocation (its arguments must be on one line)");
            emit(join(expanded), file, l.line);
        } else {
            emit(std::string(), file, l.line);
        }
        for (int k = 1; k <= l.spliced; ++k) emit(std::string(), file, l.line + k);
    }
    // Only the innermost open conditional is reported, at the line of its opening directive.
    if (!conds.empty()) error(file, conds.back().line, 1, "unterminated #if");
}

}  // namespace

// Starts from an empty result, defines the caller's macros in order (a later one of the same name
// wins) and runs the source at depth 0. It returns true only when no diagnostics were added,
// whatever errors already held.
bool preprocess(const std::string& source, const std::string& name, const std::vector<MacroDefinition>& macros,
                const IncludeOpener& opener, PreprocessedSource& out, std::vector<Diagnostic>& errors) {
    out = PreprocessedSource{};
    size_t before = errors.size();
    Preprocessor pp(opener, out, errors);
    for (const MacroDefinition& m : macros) pp.define(m.name, m.value);
    pp.run(source, name, 0);
    return errors.size() == before;
}

}  // namespace fx
