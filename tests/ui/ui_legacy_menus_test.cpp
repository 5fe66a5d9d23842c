// The legacy menus' context: menus added from a list start closed, open,
// show, hide and close by name in any case (an unknown name does nothing),
// no menu state closes every menu, a full context keeps what fits, and the
// paint pass's mark is cleared once by the frame's finish.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "database/records/db_records.h"
#include "platform/win/sys_threads.h"
#include "ui/ui_legacy_menus.h"
#include "ui/ui_public.h"

namespace {

struct MenuListFixture {
  std::vector<std::string> names;
  std::vector<MenuDef> defs;
  std::vector<MenuDef*> pointers;
  MenuFile list{};
  explicit MenuListFixture(std::vector<std::string> n) : names(std::move(n)), defs(names.size()) {
    for (size_t i = 0; i < names.size(); ++i) {
      defs[i] = MenuDef{};
      defs[i].window.name = names[i].c_str();
      pointers.push_back(&defs[i]);
    }
    list.name = "ui/hud.txt";
    list.menuCount = int32_t(pointers.size());
    list.menus = pointers.data();
  }
};

class LegacyMenus : public ::testing::Test {
 protected:
  void SetUp() override {
    Sys_InitMainThread();
    UI_ResetContext(0);
  }
  void TearDown() override { UI_ResetContext(0); }
};

TEST_F(LegacyMenus, MenusOpenShowHideAndCloseByNameInAnyCase) {
  MenuListFixture hud({"Health", "Compass", "objectiveinfo"});
  UiContext* context = UI_GetContext(0);
  UI_ContextAddMenuList(context, &hud.list);
  EXPECT_EQ(context->menuCount, 3);
  EXPECT_FALSE(UI_IsMenuOpenAndVisible(0, "Health")) << "added menus start closed";
  Menus_ShowByName(context, "health");
  EXPECT_FALSE(UI_IsMenuOpenAndVisible(0, "Health")) << "shown but not open";
  Menus_Open(context, &hud.defs[0]);
  EXPECT_TRUE(UI_IsMenuOpenAndVisible(0, "HEALTH"));
  Menus_HideByName(context, "Health");
  EXPECT_FALSE(UI_IsMenuOpenAndVisible(0, "Health"));
  EXPECT_TRUE(Menus_IsOpen(context, "Health")) << "hidden, still open";
  Menus_ShowByName(nullptr, "Health");  // no context: local client 0's
  EXPECT_TRUE(UI_IsMenuOpenAndVisible(0, "Health"));
  Menus_CloseByName(context, "Health");
  EXPECT_FALSE(Menus_IsOpen(context, "Health"));
  // Unknown names and no name do nothing.
  Menus_ShowByName(context, "no_such_menu");
  Menus_CloseByName(context, nullptr);
  EXPECT_FALSE(UI_IsMenuOpenAndVisible(0, "no_such_menu"));
  EXPECT_FALSE(UI_IsMenuOpenAndVisible(0, nullptr));
  EXPECT_TRUE(Menus_OpenByName(context, "Compass"));
  EXPECT_FALSE(Menus_OpenByName(context, "no_such_menu"));
  // The same list added again adds nothing.
  UI_ContextAddMenuList(context, &hud.list);
  EXPECT_EQ(context->menuCount, 3);
  // No menu state closes every menu of the client.
  UI_SetActiveMenu(0, UIMENU_NONE);
  EXPECT_FALSE(Menus_IsOpen(context, "Compass"));
}

TEST_F(LegacyMenus, AFullContextKeepsWhatFitsAndThePaintMarkIsClearedOnce) {
  std::vector<std::string> names;
  for (int32_t i = 0; i < UI_MAX_CONTEXT_MENUS + 5; ++i) names.push_back("menu" + std::to_string(i));
  MenuListFixture many(names);
  UiContext* context = UI_GetContext(0);
  UI_ContextAddMenuList(context, &many.list);
  EXPECT_EQ(context->menuCount, UI_MAX_CONTEXT_MENUS);
  EXPECT_FALSE(Menus_OpenByName(context, names.back().c_str())) << "past the context's room";
  Menus_OpenByName(context, "menu1");
  Menus_OpenByName(context, "menu2");
  Menus_HideByName(context, "menu2");
  Menus_FinishFrame(context);
  EXPECT_EQ(context->finishedFrames, 0u) << "nothing painted";
  Menus_PaintAll(context);
  EXPECT_EQ(context->paintedMenus, 1) << "open and visible menus only";
  Menus_FinishFrame(context);
  Menus_FinishFrame(context);
  EXPECT_EQ(context->finishedFrames, 1u);
  EXPECT_FALSE(context->paintedThisFrame);
}

TEST_F(LegacyMenus, StylesNameTheirFontsAndTextWithoutAFontMeasuresNothing) {
  EXPECT_STREQ(UI_FontNameForStyle(4), "fonts/boldFont");
  EXPECT_STREQ(UI_FontNameForStyle(0), UI_FontNameForStyle(-1));
  EXPECT_STREQ(UI_FontNameForStyle(0), UI_FontNameForStyle(1000));
  EXPECT_EQ(UI_TextWidth("text", 0, nullptr, 1.0f), 0.0f);
  EXPECT_EQ(UI_TextHeight(nullptr, 2.0f), 0.0f);
  EXPECT_EQ(UI_GetContext(1), nullptr);
}

}  // namespace
