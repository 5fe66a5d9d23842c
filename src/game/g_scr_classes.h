// The script classes' code fields, registered at every script link: the
// entity class (the entity's own table, then the actor, sentient, player
// and vehicle tables under their selector bits) and the other classes (hud
// elements, path nodes, vehicle path nodes, track segments), each through
// the registrar its owner installs.
#pragma once

#include <cstdint>

// A registrar adds its rows with Scr_AddClassField under the open load's
// canonical names.
using GScrFieldRegistrar = void (*)();
// The registrar of an entity field table (selector one of
// FIELD_SELECTOR_SENTIENT .. FIELD_SELECTOR_VEHICLE); null removes it.
void G_SetEntityFieldRegistrar(uint32_t selector, GScrFieldRegistrar registrar);
// The registrar of another class (1 .. SCR_CLASS_COUNT - 1); null removes it.
void G_SetClassFieldRegistrar(uint32_t classnum, GScrFieldRegistrar registrar);

// Registers the fields of every class whose fields object exists (the
// game's start made them): class 0 with the entity table, then actor,
// sentient, player and vehicle rows; then classes 1 and up in order. A link
// outside a game (no fields objects) makes no object.
void GScr_SetupEntityClasses();
// Releases every class's fields object and object array (the game's end).
void GScr_FreeEntityClasses();
