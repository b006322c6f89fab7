#include <gtk/gtk.h>
#include <pango/pangocairo.h>
#include <wx/font.h>
#include <wx/fontutil.h>
#include <wx/menuitem.h>

#include <algorithm>
#include <string>

#include "platform/look.h"

namespace quorinth::platform {
namespace {

// The toolkit draws menus, message boxes and tooltips with the theme's font, and lets scroll
// bars fade out over the text until the pointer comes near. One sheet for the whole client,
// replaced whenever the player's size changes.
std::string look_sheet(int point_size) {
  // Scroll bars grow with the text, within what still leaves the panes their room.
  const int slider = std::clamp(point_size, 12, 28);
  const std::string pt = std::to_string(point_size) + "pt";
  const std::string px = std::to_string(slider) + "px";
  return "menubar, menu, messagedialog, tooltip { font-size: " + pt +
         "; }\n"
         // The theme's slider is a pale grey on a pale trough; the text colour on the window's
         // own background stands out in light and dark themes alike.
         "scrollbar slider { min-width: " +
         px + "; min-height: " + px +
         "; background-color: mix(@theme_fg_color, @theme_bg_color, 0.3); }\n"
         "scrollbar slider:hover { background-color: @theme_fg_color; }\n"
         "scrollbar slider:active { background-color: @theme_selected_bg_color; }\n"
         // The theme marks focus with a faint dotted line, or for entries a one-pixel border.
         "*:focus { outline-color: @theme_selected_bg_color; outline-style: solid; "
         "outline-width: 3px; outline-offset: 1px; }\n"
         "entry:focus, spinbutton:focus, combobox button:focus, treeview:focus { "
         "box-shadow: inset 0 0 0 3px @theme_selected_bg_color; }\n";
}

void keep_scroll_bars() {
  GtkSettings* settings = gtk_settings_get_default();
  if (settings == nullptr) return;
  // Older toolkits have no such setting, and always show their scroll bars.
  if (g_object_class_find_property(G_OBJECT_GET_CLASS(settings), "gtk-overlay-scrolling") !=
      nullptr) {
    g_object_set(settings, "gtk-overlay-scrolling", FALSE, nullptr);
  }
}

}  // namespace

void show_menu_reminder(wxMenuItem* item, const std::string& reminder) {
  GtkWidget* widget = item != nullptr ? item->GetMenuItem() : nullptr;
  if (widget == nullptr || reminder.empty() || !GTK_IS_BIN(widget)) return;
  GtkWidget* label = gtk_bin_get_child(GTK_BIN(widget));
  if (label == nullptr || !GTK_IS_LABEL(label)) return;
  // The item's own label stays first in a row beside the reminder: the item's accessible name
  // and its mnemonic still come from it.
  g_object_ref(label);
  gtk_container_remove(GTK_CONTAINER(widget), label);
  GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
  gtk_box_pack_start(GTK_BOX(row), label, TRUE, TRUE, 0);
  g_object_unref(label);
  GtkWidget* text = gtk_label_new(reminder.c_str());
  gtk_widget_set_margin_start(text, 24);
  gtk_box_pack_end(GTK_BOX(row), text, FALSE, FALSE, 0);
  gtk_container_add(GTK_CONTAINER(widget), row);
  gtk_widget_show_all(row);
  if (AtkObject* accessible = gtk_widget_get_accessible(widget)) {
    atk_object_set_description(accessible, reminder.c_str());
  }
}

void apply_interface_look(int point_size) {
  GdkScreen* screen = gdk_screen_get_default();
  if (screen == nullptr) return;
  static GtkCssProvider* provider = nullptr;
  if (provider == nullptr) {
    keep_scroll_bars();
    provider = gtk_css_provider_new();
    gtk_style_context_add_provider_for_screen(screen, GTK_STYLE_PROVIDER(provider),
                                              GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  }
  const std::string sheet = look_sheet(point_size);
  gtk_css_provider_load_from_data(provider, sheet.c_str(), static_cast<gssize>(sheet.size()),
                                  nullptr);
}

std::string drawn_face_name(const wxFont& font) {
  const std::string asked(font.GetFaceName().utf8_str());
  const wxNativeFontInfo* info = font.IsOk() ? font.GetNativeFontInfo() : nullptr;
  if (info == nullptr || info->description == nullptr) return asked;
  PangoFontMap* map = pango_cairo_font_map_get_default();
  PangoContext* context = pango_font_map_create_context(map);
  std::string drawn = asked;
  if (PangoFont* loaded = pango_font_map_load_font(map, context, info->description)) {
    PangoFontDescription* real = pango_font_describe(loaded);
    if (const char* family = pango_font_description_get_family(real); family && *family) {
      drawn = family;
    }
    pango_font_description_free(real);
    g_object_unref(loaded);
  }
  g_object_unref(context);
  return drawn;
}

}  // namespace quorinth::platform
