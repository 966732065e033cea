// The window's menu bar: accelerator texts as GTK keys, and the bar built, refreshed and read back
// in a real window.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "src/shell/app_menu.hpp"

using namespace trellune;

TEST(Accelerator, TextsBecomeGtkKeys) {
    struct Case {
        const char* text;
        guint key;
        int mods;
    };
    const Case cases[] = {
        {"CmdOrCtrl+D", GDK_KEY_d, GDK_CONTROL_MASK},
        {"CmdOrCtrl+Shift+Z", GDK_KEY_z, GDK_CONTROL_MASK | GDK_SHIFT_MASK},
        {"CmdOrCtrl+Plus", GDK_KEY_plus, GDK_CONTROL_MASK},
        {"CmdOrCtrl+-", GDK_KEY_minus, GDK_CONTROL_MASK},
        {"CmdOrCtrl+Up", GDK_KEY_Up, GDK_CONTROL_MASK},
        {"CmdOrCtrl+Alt+.", GDK_KEY_period, GDK_CONTROL_MASK | GDK_MOD1_MASK},
        {"CmdOrCtrl+,", GDK_KEY_comma, GDK_CONTROL_MASK},
        {"CmdOrCtrl+]", GDK_KEY_bracketright, GDK_CONTROL_MASK},
        {"CmdOrCtrl+Shift+Enter", GDK_KEY_Return, GDK_CONTROL_MASK | GDK_SHIFT_MASK},
        {"CmdOrCtrl+1", GDK_KEY_1, GDK_CONTROL_MASK},
        {"F11", GDK_KEY_F11, 0},
    };
    for (const Case& c : cases) {
        auto a = parse_accelerator(c.text);
        ASSERT_TRUE(a) << c.text;
        EXPECT_EQ(a->key, c.key) << c.text;
        EXPECT_EQ(static_cast<int>(a->mods), c.mods) << c.text;
    }
    for (const char* bad : {"", "CmdOrCtrl+", "Hyper+D", "CmdOrCtrl+Nonsense", "+"}) EXPECT_FALSE(parse_accelerator(bad)) << bad;
}

namespace {

Json item(const char* id, const char* text, const char* accel = "") {
    return {{"type", "action"}, {"id", id}, {"text", text}, {"accel", accel}, {"enabled", true}};
}

Json model(const char* undo_text) {
    return {{"menus",
             Json::array({Json{{"type", "submenu"}, {"text", "文件"}, {"mnemonic", "F"},
                               {"items", Json::array({item("edit.undo", undo_text, "CmdOrCtrl+Z"), Json{{"type", "separator"}},
                                                      Json{{"type", "check"}, {"id", "view.map"}, {"text", "Map"}, {"checked", true}},
                                                      Json{{"type", "system"}, {"kind", "Services"}, {"text", "Services"}},
                                                      Json{{"type", "system"}, {"kind", "Copy"}, {"text", "Copy"}}})}}})}};
}

struct Bar : ::testing::Test {
    GtkWidget* bar_widget() const {
        GtkWidget* bar = nullptr;
        GList* kids = gtk_container_get_children(GTK_CONTAINER(gtk_bin_get_child(GTK_BIN(window))));
        for (GList* l = kids; l; l = l->next) {
            if (GTK_IS_MENU_BAR(l->data)) bar = GTK_WIDGET(l->data);
        }
        g_list_free(kids);
        return bar;
    }

    GtkWidget* window = nullptr;
    std::vector<std::string> chosen;
    std::unique_ptr<AppMenu> menu;

    void SetUp() override {
        if (!gtk_init_check(nullptr, nullptr)) GTEST_SKIP() << "no display";
        window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
        GtkWidget* view = webkit_web_view_new();
        gtk_box_pack_end(GTK_BOX(box), view, TRUE, TRUE, 0);
        gtk_container_add(GTK_CONTAINER(window), box);
        menu = std::make_unique<AppMenu>(GTK_WINDOW(window), GTK_BOX(box), WEBKIT_WEB_VIEW(view), AppMenu::About{"Trellune", "0.8.0"},
                                         [this](const std::string& id) { chosen.push_back(id); });
    }
    void TearDown() override {
        menu.reset();
        if (window) gtk_widget_destroy(window);
    }
};

const Json& first_menu(const Json& snap) { return snap["menus"][0]; }

}  // namespace

TEST_F(Bar, StartsWithTheStandardMenuThenShowsThePageMenu) {
    std::vector<std::string> titles;
    const Json standard = menu->snapshot();
    for (const Json& m : standard["menus"]) titles.push_back(m["text"]);
    EXPECT_EQ(titles, (std::vector<std::string>{"_Trellune", "_Edit", "_Window"}));

    ASSERT_FALSE(menu->set(model("Undo")));
    const Json snap = menu->snapshot();
    const Json m = first_menu(snap);
    EXPECT_EQ(m["text"], "文件(_F)");
    ASSERT_EQ(m["items"].size(), 4u);  // a Mac-only item gives nothing
    EXPECT_EQ(m["items"][0]["accel"]["label"], "Ctrl+Z");
    EXPECT_EQ(m["items"][3]["kind"], "Copy");
    EXPECT_EQ(m["items"][3]["accel"]["label"], "Ctrl+C");
}

TEST_F(Bar, AMalformedModelLeavesTheBarAsItWas) {
    ASSERT_FALSE(menu->set(model("Undo")));
    const Json before = menu->snapshot();
    EXPECT_TRUE(menu->set(Json{{"menus", Json::array({Json{{"type", "submenu"}, {"text", "X"}, {"items", Json::array({Json{{"type", "bogus"}}})}}})}}));
    EXPECT_TRUE(menu->set(Json{{"menus", Json::array({item("a", "b")})}}));
    EXPECT_TRUE(menu->set(Json::array()));
    EXPECT_EQ(menu->snapshot(), before);
}

TEST_F(Bar, UpdatesChangeItemsInPlaceAndChoicesReportTheirIds) {
    ASSERT_FALSE(menu->set(model("Undo")));
    ASSERT_FALSE(menu->update(Json{{"items", Json::array({Json{{"id", "edit.undo"}, {"text", "Undo Add Child"}, {"enabled", false}},
                                                           Json{{"id", "view.map"}, {"checked", false}},
                                                           Json{{"id", "no.such"}, {"enabled", false}}})}}));
    const Json snap = menu->snapshot();
    const Json items = first_menu(snap)["items"];
    EXPECT_EQ(items[0]["text"], "Undo Add Child");
    EXPECT_EQ(items[0]["enabled"], false);
    EXPECT_EQ(items[2]["checked"], false);
    EXPECT_TRUE(chosen.empty());  // setting a mark is no choice

    // A click on a check item reports its id and leaves the mark for the page to set.
    GtkWidget* bar = bar_widget();
    ASSERT_TRUE(bar);
    GList* tops = gtk_container_get_children(GTK_CONTAINER(bar));
    GtkWidget* sub = gtk_menu_item_get_submenu(GTK_MENU_ITEM(tops->data));
    g_list_free(tops);
    GList* entries = gtk_container_get_children(GTK_CONTAINER(sub));
    gtk_menu_item_activate(GTK_MENU_ITEM(g_list_nth_data(entries, 2)));
    g_list_free(entries);
    EXPECT_EQ(chosen, (std::vector<std::string>{"view.map"}));
    const Json after = menu->snapshot();
    EXPECT_EQ(first_menu(after)["items"][2]["checked"], false);
}

TEST_F(Bar, TheSameMenusInOtherWordsKeepTheirWidgets) {
    ASSERT_FALSE(menu->set(model("Undo")));
    GtkWidget* bar = bar_widget();
    // Cleared when the bar is finalised; an address alone could be reused by the next bar.
    g_object_add_weak_pointer(G_OBJECT(bar), reinterpret_cast<gpointer*>(&bar));
    Json relabelled = model("撤销");
    relabelled["menus"][0]["items"][0]["accel"] = "CmdOrCtrl+Y";
    ASSERT_FALSE(menu->set(relabelled));
    EXPECT_EQ(bar_widget(), bar);
    ASSERT_TRUE(bar);
    const Json snap = menu->snapshot();
    EXPECT_EQ(first_menu(snap)["items"][0]["text"], "撤销");
    EXPECT_EQ(first_menu(snap)["items"][0]["accel"]["label"], "Ctrl+Y");

    Json other = model("Undo");
    other["menus"][0]["items"].erase(1);
    ASSERT_FALSE(menu->set(other));
    EXPECT_EQ(bar, nullptr);
    const Json rebuilt = menu->snapshot();
    EXPECT_EQ(first_menu(rebuilt)["items"].size(), 3u);
}
