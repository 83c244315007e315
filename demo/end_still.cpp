/*
 * Clears the back buffer, then, when the background effect exists, draws its still pass with
 * "endscreen" in tex0 over feedbackA in tex1.
 */
#include "demo/end_still.h"

#include "demo/background.h"
#include "demo/content.h"
#include "gfx/host.h"

void drawEndStill(const Frame& frame) {
    clearToBlack();
    ID3DXEffect* effect = useBackgroundEffect();
    if (!effect)
        return;
    setBackgroundParameters(effect, HEIGHT, frame);
    effect->SetTexture("tex0", sceneTextures.find("endscreen"));
    effect->SetTexture("tex1", feedbackA.texture);
    drawBackgroundPass(kStillPass);
}
