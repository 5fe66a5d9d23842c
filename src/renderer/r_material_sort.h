// The material sort's state as the asset database's transient-zone loader
// asks it.
#pragma once

// True while no loaded zone waits for the material sort; a transient-zone
// load starts only then.
bool R_MaterialSortIdle();
