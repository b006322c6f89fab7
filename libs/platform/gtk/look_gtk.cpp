#include <gtk/gtk.h>
#include <pango/pangocairo.h>
#include <wx/font.h>
#include <wx/fontutil.h>
#include <wx/listbox.h>
#include <wx/menuitem.h>
#include <wx/textctrl.h>

#include <algorithm>
#include <string>

#include "platform/look.h"

namespace quorinth::platform {
namespace {

// What the theme draws too small or too faint for a low-vision player: scroll bars, tick boxes and
// focus marks; and the menu bar at a size that fits across the window. One sheet for the whole
// client, replaced whenever the player's size changes.
std::string look_sheet(int point_size, int menu_bar_point_size) {
  // Scroll bars grow with the text, within what still leaves the panes their room.
  const int slider = std::clamp(point_size, 12, 28);
  const std::string px = std::to_string(slider) + "px";
  return "menubar { font-size: " + std::to_string(menu_bar_point_size) +
         "pt; }\n"
         // The theme's slider is a pale grey on a pale trough; the text colour on the window's
         // own background stands out in light and dark themes alike.
         "scrollbar slider { background-color: mix(@theme_fg_color, @theme_bg_color, 0.3); }\n"
         // Thicker, not longer: a slider's length is the share of the text in view.
         "scrollbar.vertical slider { min-width: " +
         px + "; }\nscrollbar.horizontal slider { min-height: " + px + "; }\n"
         "scrollbar slider:hover { background-color: @theme_fg_color; }\n"
         "scrollbar slider:active { background-color: @theme_selected_bg_color; }\n"
         // The theme's tick boxes keep their size whatever the text beside them.
         "check, radio { min-width: " +
         std::to_string(std::clamp(point_size, 14, 56)) +
         "px; min-height: " + std::to_string(std::clamp(point_size, 14, 56)) +
         "px; }\n"
         // The theme marks focus with a faint dotted line, or for entries a one-pixel border.
         "*:focus { outline-color: @theme_selected_bg_color; outline-style: solid; "
         "outline-width: 3px; outline-offset: 1px; }\n"
         "entry:focus, spinbutton:focus, combobox button:focus, treeview:focus { "
         "box-shadow: inset 0 0 0 3px @theme_selected_bg_color; }\n";
}

// Every window the toolkit builds from now on starts at the player's size, the family kept as
// the desktop chose it, so dialogs are measured with the text they will show.
void use_size_everywhere(int point_size) {
  GtkSettings* settings = gtk_settings_get_default();
  if (settings == nullptr) return;
  gchar* name = nullptr;
  g_object_get(settings, "gtk-font-name", &name, nullptr);
  PangoFontDescription* font = pango_font_description_from_string(name != nullptr ? name : "Sans");
  g_free(name);
  pango_font_description_set_size(font, point_size * PANGO_SCALE);
  gchar* sized = pango_font_description_to_string(font);
  g_object_set(settings, "gtk-font-name", sized, nullptr);
  g_free(sized);
  pango_font_description_free(font);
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

void apply_interface_look(int point_size, int menu_bar_point_size) {
  GdkScreen* screen = gdk_screen_get_default();
  if (screen == nullptr) return;
  static GtkCssProvider* provider = nullptr;
  if (provider == nullptr) {
    keep_scroll_bars();
    provider = gtk_css_provider_new();
    gtk_style_context_add_provider_for_screen(screen, GTK_STYLE_PROVIDER(provider),
                                              GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  }
  use_size_everywhere(point_size);
  const std::string sheet = look_sheet(point_size, menu_bar_point_size);
  gtk_css_provider_load_from_data(provider, sheet.c_str(), static_cast<gssize>(sheet.size()),
                                  nullptr);
}

void keep_scroll_bar_shown(wxTextCtrl* pane) {
  GtkWidget* widget = pane != nullptr ? pane->GetHandle() : nullptr;
  if (widget == nullptr || !GTK_IS_SCROLLED_WINDOW(widget)) return;
  GtkScrolledWindow* scrolled = GTK_SCROLLED_WINDOW(widget);
  GtkPolicyType horizontal = GTK_POLICY_AUTOMATIC;
  GtkPolicyType vertical = GTK_POLICY_AUTOMATIC;
  gtk_scrolled_window_get_policy(scrolled, &horizontal, &vertical);
  gtk_scrolled_window_set_policy(scrolled, horizontal, GTK_POLICY_ALWAYS);
  gtk_scrolled_window_set_overlay_scrolling(scrolled, FALSE);
}

int list_frame_height(wxListBox*) { return 6; }

int list_across_bar_height(wxListBox* list) {
  GtkWidget* widget = list != nullptr ? list->GetHandle() : nullptr;
  if (widget == nullptr || !GTK_IS_SCROLLED_WINDOW(widget)) return 0;
  int across = 0;
  if (GtkWidget* bar = gtk_scrolled_window_get_hscrollbar(GTK_SCROLLED_WINDOW(widget))) {
    gtk_widget_get_preferred_height(bar, nullptr, &across);
  }
  return across;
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

int list_row_height(wxListBox* list) {
  GtkWidget* widget = list != nullptr ? list->GetConnectWidget() : nullptr;
  if (widget == nullptr || !GTK_IS_TREE_VIEW(widget)) return list->GetCharHeight() + 6;
  // A row is its text, the text cell's padding above and below, and the view's gap between rows.
  PangoLayout* layout = gtk_widget_create_pango_layout(widget, "Ag");
  int text_height = 0;
  pango_layout_get_pixel_size(layout, nullptr, &text_height);
  g_object_unref(layout);
  int cell_padding = 2;
  if (GtkTreeViewColumn* column = gtk_tree_view_get_column(GTK_TREE_VIEW(widget), 0)) {
    GList* cells = gtk_cell_layout_get_cells(GTK_CELL_LAYOUT(column));
    if (cells != nullptr) {
      gint ypad = 0;
      gtk_cell_renderer_get_padding(GTK_CELL_RENDERER(cells->data), nullptr, &ypad);
      cell_padding = ypad;
    }
    g_list_free(cells);
  }
  gint separator = 0;
  gtk_widget_style_get(widget, "vertical-separator", &separator, nullptr);
  return text_height + 2 * cell_padding + separator;
}

}  // namespace quorinth::platform
