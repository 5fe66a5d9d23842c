// Test controls of the online library stand-in: its recorded state and the
// answers it gives. Only tests include this header.
#pragma once

void zq_StandInReset();
