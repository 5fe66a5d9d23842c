// The client game's record of services for the client's dynamic entities
// (effects/dynent/fx_dynent.h), installed with the effects' records.
#pragma once

void CG_InstallDynEntHooks();
void CG_RemoveDynEntHooks();
