#include <gtk/gtk.h>
#include <wx/font.h>
#include <wx/fontutil.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/text_append.h"

namespace quorinth::platform {
namespace {

constexpr const char* kTagPrefix = "quorinth-run:";
constexpr const char* kEndPending = "quorinth-end-pending";

GtkTextBuffer* buffer_of(wxTextCtrl* pane) {
  if (pane == nullptr || !pane->IsMultiLine()) return nullptr;
  GtkWidget* view = pane->GetConnectWidget();
  return (view != nullptr && GTK_IS_TEXT_VIEW(view)) ? gtk_text_view_get_buffer(GTK_TEXT_VIEW(view))
                                                     : nullptr;
}

std::string hex(const wxColour& c) {
  return c.IsOk() ? std::string(c.GetAsString(wxC2S_HTML_SYNTAX).utf8_str()) : std::string("-");
}

// One tag per distinct look, found again by name, so a long session's many runs share a few
// tags.
GtkTextTag* tag_for(GtkTextBuffer* buffer, const wxTextAttr& style) {
  const wxFont font = style.HasFont() ? style.GetFont() : wxFont();
  std::string description;
  if (font.IsOk()) {
    description = std::string(font.GetNativeFontInfoDesc().utf8_str());
    description += font.GetUnderlined() ? " u" : "";
    description += font.GetStrikethrough() ? " s" : "";
  }
  const std::string name = std::string(kTagPrefix) + hex(style.GetTextColour()) + " " +
                           hex(style.GetBackgroundColour()) + " " + description;
  GtkTextTagTable* table = gtk_text_buffer_get_tag_table(buffer);
  if (GtkTextTag* found = gtk_text_tag_table_lookup(table, name.c_str())) return found;

  GtkTextTag* tag = gtk_text_tag_new(name.c_str());
  if (style.GetTextColour().IsOk()) {
    const GdkRGBA fg = *style.GetTextColour();
    g_object_set(tag, "foreground-rgba", &fg, nullptr);
  }
  if (style.GetBackgroundColour().IsOk()) {
    const GdkRGBA bg = *style.GetBackgroundColour();
    g_object_set(tag, "background-rgba", &bg, nullptr);
  }
  if (font.IsOk()) {
    if (const wxNativeFontInfo* info = font.GetNativeFontInfo()) {
      g_object_set(tag, "font-desc", info->description, nullptr);
    }
    g_object_set(tag, "underline",
                 font.GetUnderlined() ? PANGO_UNDERLINE_SINGLE : PANGO_UNDERLINE_NONE,
                 "strikethrough", font.GetStrikethrough() ? TRUE : FALSE, nullptr);
  }
  gtk_text_tag_table_add(table, tag);
  g_object_unref(tag);  // the table holds it
  return tag;
}

// The look of a style as plain values: building the style's font or its tag name costs far more
// than comparing these, and an update repeats a few looks many times.
struct Look {
  wxUint32 fg;
  wxUint32 bg;
  int size;
  int weight;
  int slant;
  bool underline;
  bool strike;
  wxString face;

  explicit Look(const wxTextAttr& style)
      : fg(style.GetTextColour().IsOk() ? style.GetTextColour().GetRGBA() : 0),
        bg(style.GetBackgroundColour().IsOk() ? style.GetBackgroundColour().GetRGBA() : 0),
        size(style.HasFontSize() ? style.GetFontSize() : 0),
        weight(style.HasFontWeight() ? static_cast<int>(style.GetFontWeight()) : 0),
        slant(style.HasFontItalic() ? static_cast<int>(style.GetFontStyle()) : 0),
        underline(style.HasFontUnderlined() && style.GetFontUnderlined()),
        strike(style.HasFontStrikethrough() && style.GetFontStrikethrough()),
        face(style.HasFontFaceName() ? style.GetFontFaceName() : wxString()) {}

  bool operator==(const Look& other) const {
    return fg == other.fg && bg == other.bg && size == other.size && weight == other.weight &&
           slant == other.slant && underline == other.underline && strike == other.strike &&
           face == other.face;
  }
};

}  // namespace

bool append_styled_text(wxTextCtrl* pane, std::string_view utf8,
                        const std::vector<StyledSpan>& spans) {
  GtkTextBuffer* buffer = buffer_of(pane);
  if (buffer == nullptr) return false;
  GtkTextIter end;
  gtk_text_buffer_get_end_iter(buffer, &end);
  const gint start = gtk_text_iter_get_offset(&end);
  gtk_text_buffer_insert(buffer, &end, utf8.data(), static_cast<gint>(utf8.size()));
  std::vector<std::pair<Look, GtkTextTag*>> known;
  gint from = start;
  for (const StyledSpan& span : spans) {
    const gint to = from + static_cast<gint>(span.length);
    Look look(span.style);
    GtkTextTag* tag = nullptr;
    for (const auto& [seen, seen_tag] : known) {
      if (seen == look) {
        tag = seen_tag;
        break;
      }
    }
    if (tag == nullptr) {
      tag = tag_for(buffer, span.style);
      known.emplace_back(std::move(look), tag);
    }
    GtkTextIter a;
    GtkTextIter b;
    gtk_text_buffer_get_iter_at_offset(buffer, &a, from);
    gtk_text_buffer_get_iter_at_offset(buffer, &b, to);
    gtk_text_buffer_apply_tag(buffer, tag, &a, &b);
    from = to;
  }
  return true;
}

bool place_caret_without_scrolling(wxTextCtrl* pane, long position) {
  GtkTextBuffer* buffer = buffer_of(pane);
  if (buffer == nullptr) return false;
  GtkTextIter at;
  // An offset past the end gives the end iterator; a negative one would too, so it is clamped.
  gtk_text_buffer_get_iter_at_offset(buffer, &at, position < 0 ? 0 : static_cast<gint>(position));
  gtk_text_buffer_place_cursor(buffer, &at);
  return true;
}

bool shows_positions_after_layout() { return true; }

bool show_end(wxTextCtrl* pane) {
  GtkTextBuffer* buffer = buffer_of(pane);
  if (buffer == nullptr) return false;
  GtkWidget* view = pane->GetConnectWidget();
  GtkTextIter end;
  gtk_text_buffer_get_end_iter(buffer, &end);
  constexpr const char* kEndMark = "quorinth-end";
  GtkTextMark* mark = gtk_text_buffer_get_mark(buffer, kEndMark);
  if (mark == nullptr) {
    mark = gtk_text_buffer_create_mark(buffer, kEndMark, &end, FALSE);
  } else {
    gtk_text_buffer_move_mark(buffer, mark, &end);
  }
  gtk_text_view_scroll_to_mark(GTK_TEXT_VIEW(view), mark, 0.0, TRUE, 0.0, 1.0);

  // The view places the end by the heights of the lines it has laid out so far; lines it has not
  // laid out yet count as nothing, so after a large update the end lands far below the view once
  // they are. The view lays out at a higher priority than this idle, so here every height is
  // known and the bottom of the scroll range is the end. One pending per view.
  if (g_object_get_data(G_OBJECT(view), kEndPending) != nullptr) return true;
  g_object_set_data(G_OBJECT(view), kEndPending, GINT_TO_POINTER(1));
  g_idle_add_full(
      G_PRIORITY_DEFAULT_IDLE,
      [](gpointer data) -> gboolean {
        auto* text_view = static_cast<GtkWidget*>(data);
        g_object_set_data(G_OBJECT(text_view), kEndPending, nullptr);
        if (gtk_widget_in_destruction(text_view)) return G_SOURCE_REMOVE;
        if (GtkAdjustment* adjustment = gtk_scrollable_get_vadjustment(GTK_SCROLLABLE(text_view))) {
          gtk_adjustment_set_value(adjustment, gtk_adjustment_get_upper(adjustment) -
                                                   gtk_adjustment_get_page_size(adjustment));
        }
        return G_SOURCE_REMOVE;
      },
      g_object_ref(view), g_object_unref);
  return true;
}

void clear_appended_styles(wxTextCtrl* pane) {
  GtkTextBuffer* buffer = buffer_of(pane);
  if (buffer == nullptr) return;
  GtkTextIter start;
  GtkTextIter end;
  gtk_text_buffer_get_bounds(buffer, &start, &end);
  // Only our own tags: the control's tags carry its default style.
  struct Range {
    GtkTextBuffer* buffer;
    GtkTextIter* start;
    GtkTextIter* end;
  } range{buffer, &start, &end};
  gtk_text_tag_table_foreach(
      gtk_text_buffer_get_tag_table(buffer),
      [](GtkTextTag* tag, gpointer data) {
        auto* r = static_cast<Range*>(data);
        gchar* name = nullptr;
        g_object_get(tag, "name", &name, nullptr);
        if (name != nullptr && g_str_has_prefix(name, kTagPrefix)) {
          gtk_text_buffer_remove_tag(r->buffer, tag, r->start, r->end);
        }
        g_free(name);
      },
      &range);
}

}  // namespace quorinth::platform
