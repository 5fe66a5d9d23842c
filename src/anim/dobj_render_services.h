// The animated model services the renderer's model pose and surface code
// asks for, installed for it at the model code's start-up.
#pragma once

// Hands the renderer its record of model services (RModelServices).
void DObj_InstallRenderServices();
