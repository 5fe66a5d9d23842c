// The map's primary lights as the client game keeps them: scene-light
// copies of the loaded world's light records, taken at map start right
// after the renderer's world is loaded, so that what moves or recolours a
// light works on the client's own records. Emptied at the client game's
// shutdown. Main thread.
#pragma once

#include <cstdint>

struct SceneLight;

// Copies the loaded world's primary lights (none without a world).
void CG_CopyWorldPrimaryLights();
uint32_t CG_GetScenePrimaryLightCount();
// The copy of primary light index (null past the count).
SceneLight* CG_GetScenePrimaryLight(uint32_t index);
void CG_ClearScenePrimaryLights();
