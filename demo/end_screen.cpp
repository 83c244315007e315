#include "demo/end_screen.h"

#include <cmath>

#include "demo/background.h"
#include "demo/content.h"
#include "demo/overlays.h"
#include "gfx/host.h"

bool feedbackSeeded = false;
bool feedbackToggle = true;
float lastFeedbackTime = 0.0f;

namespace {

constexpr float kFeedbackInterval = 0.0125f;  // at most one feedback step per 12.5 ms of music

// What every feedback pass reads besides the feedback: part one's picture and "endscreen".
void setFeedbackInputs(ID3DXEffect* effect, int height, const Frame& frame) {
    setBackgroundParameters(effect, height, frame);
    effect->SetTexture("tex0", sceneTarget.texture);
    effect->SetTexture("tex1", sceneTextures.find("endscreen"));
}

// feedbackB cleared to black, feedbackA drawn afresh from part one's picture and "endscreen".
void seedFeedback(ID3DXEffect* effect) {
    // Pass 0 writes feedbackA, which "tex2" may still name from the last composite.
    effect->SetTexture("tex2", nullptr);
    feedbackB.begin();
    clearToBlack();
    feedbackB.end();
    feedbackA.begin();
    clearToBlack();
    drawBackgroundPass(kSeedPass);
    feedbackA.end();
    feedbackSeeded = true;
    feedbackToggle = true;
}

// One step of the loop: the buffer not shown next is drawn from the other through pass 1.
void stepFeedback(ID3DXEffect* effect) {
    RenderTexture& source = feedbackToggle ? feedbackA : feedbackB;
    RenderTexture& destination = feedbackToggle ? feedbackB : feedbackA;
    destination.begin();
    effect->SetTexture("tex2", source.texture);
    drawBackgroundPass(kStepPass);
    destination.end();
    effect->SetTexture("tex2", nullptr);
    feedbackToggle = !feedbackToggle;
}

// The differing time is taken in float, then compared in double with the float interval.
bool feedbackStepDue(float time) {
    const float elapsed = std::fabs(time - lastFeedbackTime);
    return (double)elapsed > (double)kFeedbackInterval;
}

}  // namespace

void updateEndScreen(const Frame& frame) {
    ID3DXEffect* effect = useBackgroundEffect();
    if (!effect)
        return;
    setFeedbackInputs(effect, RENDERHEIGHT, frame);
    if (!feedbackSeeded || frame.input.reseedFeedback)
        seedFeedback(effect);
    if (feedbackStepDue(frame.time)) {
        lastFeedbackTime = frame.time;
        stepFeedback(effect);
    }
}

void drawEndScreen(const Frame& frame) {
    ID3DXEffect* effect = useBackgroundEffect();
    clearToBlack();
    if (!effect)
        return;  // nothing to draw with: the frame stays black
    setFeedbackInputs(effect, HEIGHT, frame);
    // After a step the composite shows the buffer the step read, one step behind the newest.
    effect->SetTexture("tex2", (feedbackToggle ? feedbackB : feedbackA).texture);
    drawBackgroundPass(kCompositePass);
    if (frame.input.showRawFeedback) {
        clearToBlack();
        drawTextureFull(feedbackB.texture);
    }
}
