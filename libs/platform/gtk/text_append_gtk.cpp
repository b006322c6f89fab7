#include <gtk/gtk.h>
#include <wx/font.h>

#include <map>
#include <string>
#include <vector>

#include "platform/text_append.h"

namespace quorinth::platform {
namespace {

constexpr const char* kOurTag = "quorinth-look";
constexpr const char* kLooks = "quorinth-looks";
constexpr const char* kEndPending = "quorinth-end-pending";

// Tags kept for looks, per buffer. A server that paints with thousands of colours would
// otherwise grow the tag table for as long as the session runs: past the bound the cache
// starts again, and the tags it let go leave the table once no text carries them.
constexpr std::size_t kMaxLooks = 256;

struct LookTags {
  std::map<StyleKey, GtkTextTag*> tags;  // nullptr: the pane's own look, nothing to apply
  std::vector<GtkTextTag*> retired;
};

GtkTextBuffer* buffer_of(wxTextCtrl* pane) {
  if (pane == nullptr || !pane->IsMultiLine()) return nullptr;
  GtkWidget* view = pane->GetConnectWidget();
  return (view != nullptr && GTK_IS_TEXT_VIEW(view)) ? gtk_text_view_get_buffer(GTK_TEXT_VIEW(view))
                                                     : nullptr;
}

LookTags& looks_of(GtkTextBuffer* buffer) {
  if (auto* found = static_cast<LookTags*>(g_object_get_data(G_OBJECT(buffer), kLooks))) {
    return *found;
  }
  auto* made = new LookTags;
  g_object_set_data_full(G_OBJECT(buffer), kLooks, made,
                         [](gpointer data) { delete static_cast<LookTags*>(data); });
  return *made;
}

bool tag_in_use(GtkTextBuffer* buffer, GtkTextTag* tag) {
  GtkTextIter at;
  gtk_text_buffer_get_start_iter(buffer, &at);
  return gtk_text_iter_has_tag(&at, tag) || gtk_text_iter_forward_to_tag_toggle(&at, tag);
}

void drop_unused_retired(GtkTextBuffer* buffer, LookTags& looks) {
  if (looks.retired.empty()) return;
  GtkTextTagTable* table = gtk_text_buffer_get_tag_table(buffer);
  std::erase_if(looks.retired, [&](GtkTextTag* tag) {
    if (tag_in_use(buffer, tag)) return false;
    gtk_text_tag_table_remove(table, tag);
    return true;
  });
}

GdkRGBA rgba(const Rgb& c) {
  return GdkRGBA{c.red / 255.0, c.green / 255.0, c.blue / 255.0, 1.0};
}

bool same_colour(const Rgb& c, const wxColour& base) {
  return base.IsOk() && base.Red() == c.red && base.Green() == c.green && base.Blue() == c.blue;
}

// Only what differs from the pane's own font and colours goes into the tag: every property a
// tag sets is one more attribute for each of its runs to lay out and paint, and the pane's
// look is already there. A look like the pane's needs no tag at all.
GtkTextTag* make_tag(wxTextCtrl* pane, GtkTextBuffer* buffer, const StyleKey& key) {
  const wxFont base = pane->GetFont();
  GtkTextTag* tag = gtk_text_tag_new(nullptr);
  bool any = false;
  if (!same_colour(key.fg, pane->GetForegroundColour())) {
    const GdkRGBA fg = rgba(key.fg);
    g_object_set(tag, "foreground-rgba", &fg, nullptr);
    any = true;
  }
  if (!same_colour(key.bg, pane->GetBackgroundColour())) {
    const GdkRGBA bg = rgba(key.bg);
    g_object_set(tag, "background-rgba", &bg, nullptr);
    any = true;
  }
  if (!base.IsOk() || base.GetPointSize() != key.point_size ||
      std::string(base.GetFaceName().utf8_str()) != key.face) {
    g_object_set(tag, "family", key.face.c_str(), "size-points",
                 static_cast<double>(key.point_size), nullptr);
    any = true;
  }
  switch (font_weight(key)) {
    case FontWeight::kBold:
      g_object_set(tag, "weight", PANGO_WEIGHT_BOLD, nullptr);
      any = true;
      break;
    case FontWeight::kLight:
      g_object_set(tag, "weight", PANGO_WEIGHT_LIGHT, nullptr);
      any = true;
      break;
    case FontWeight::kNormal:
      break;
  }
  if (key.italic) {
    g_object_set(tag, "style", PANGO_STYLE_ITALIC, nullptr);
    any = true;
  }
  if (key.underline) {
    g_object_set(tag, "underline", PANGO_UNDERLINE_SINGLE, nullptr);
    any = true;
  }
  if (key.strike) {
    g_object_set(tag, "strikethrough", TRUE, nullptr);
    any = true;
  }
  if (!any) {
    g_object_unref(tag);
    return nullptr;
  }
  g_object_set_data(G_OBJECT(tag), kOurTag, GINT_TO_POINTER(1));
  gtk_text_tag_table_add(gtk_text_buffer_get_tag_table(buffer), tag);
  g_object_unref(tag);  // the table holds it
  return tag;
}

GtkTextTag* tag_for(wxTextCtrl* pane, GtkTextBuffer* buffer, const StyleKey& key) {
  LookTags& looks = looks_of(buffer);
  if (auto it = looks.tags.find(key); it != looks.tags.end()) return it->second;
  if (looks.tags.size() >= kMaxLooks) {
    for (const auto& [unused, tag] : looks.tags) {
      if (tag != nullptr) looks.retired.push_back(tag);
    }
    looks.tags.clear();
    drop_unused_retired(buffer, looks);
  }
  GtkTextTag* tag = make_tag(pane, buffer, key);
  looks.tags.emplace(key, tag);
  return tag;
}

}  // namespace

bool append_styled_text(wxTextCtrl* pane, std::string_view utf8,
                        const std::vector<StyledSpan>& spans,
                        const std::vector<StyleKey>& looks) {
  GtkTextBuffer* buffer = buffer_of(pane);
  if (buffer == nullptr) return false;
  GtkTextIter end;
  gtk_text_buffer_get_end_iter(buffer, &end);
  const gint start = gtk_text_iter_get_offset(&end);
  gtk_text_buffer_insert(buffer, &end, utf8.data(), static_cast<gint>(utf8.size()));

  // Each look's tag is found once per update. Neighbouring spans that end up with the same tag
  // (two looks alike on this pane) take one application.
  std::vector<GtkTextTag*> tags(looks.size());
  std::vector<bool> resolved(looks.size(), false);
  const auto tag_of = [&](int look) -> GtkTextTag* {
    if (look < 0 || static_cast<std::size_t>(look) >= looks.size()) return nullptr;
    const auto i = static_cast<std::size_t>(look);
    if (!resolved[i]) {
      tags[i] = tag_for(pane, buffer, looks[i]);
      resolved[i] = true;
    }
    return tags[i];
  };
  GtkTextIter from;
  gtk_text_buffer_get_iter_at_offset(buffer, &from, start);
  GtkTextIter to = from;
  GtkTextTag* open = nullptr;
  for (const StyledSpan& span : spans) {
    GtkTextTag* tag = tag_of(span.look);
    if (tag != open) {
      if (open != nullptr) gtk_text_buffer_apply_tag(buffer, open, &from, &to);
      from = to;
      open = tag;
    }
    gtk_text_iter_forward_chars(&to, static_cast<gint>(span.length));
  }
  if (open != nullptr) gtk_text_buffer_apply_tag(buffer, open, &from, &to);
  return true;
}

long line_count(wxTextCtrl* pane) {
  GtkTextBuffer* buffer = buffer_of(pane);
  return buffer == nullptr ? -1 : gtk_text_buffer_get_line_count(buffer);
}

long newest_line_start(wxTextCtrl* pane) {
  GtkTextBuffer* buffer = buffer_of(pane);
  if (buffer == nullptr) return -1;
  // Walked back from the end by hand rather than by the buffer's own lines, which also end at
  // separators the pane otherwise shows as text.
  const auto line_end = [](gunichar c, gpointer) -> gboolean { return c == '\n' || c == '\r'; };
  GtkTextIter at;
  gtk_text_buffer_get_end_iter(buffer, &at);
  while (gtk_text_iter_backward_char(&at)) {
    if (!line_end(gtk_text_iter_get_char(&at), nullptr)) {
      gtk_text_iter_forward_char(&at);
      break;
    }
  }
  if (!gtk_text_iter_backward_find_char(&at, line_end, nullptr, nullptr)) return 0;
  gtk_text_iter_forward_char(&at);
  return gtk_text_iter_get_offset(&at);
}

long remove_leading_lines(wxTextCtrl* pane, long lines) {
  GtkTextBuffer* buffer = buffer_of(pane);
  if (buffer == nullptr) return -1;
  if (lines <= 0) return 0;
  // The buffer's marks (caret, selection bound, the view's top line) stay with their text.
  GtkTextIter start;
  GtkTextIter cut;
  gtk_text_buffer_get_start_iter(buffer, &start);
  gtk_text_buffer_get_iter_at_line(buffer, &cut, static_cast<gint>(lines));
  const long removed = gtk_text_iter_get_offset(&cut);
  if (removed == 0) return 0;
  gtk_text_buffer_delete(buffer, &start, &cut);
  drop_unused_retired(buffer, looks_of(buffer));
  return removed;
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
  // Only our own tags: the control's tags carry its default style. All of them leave the
  // table, since each was made against the pane's look that is about to change.
  std::vector<GtkTextTag*> ours;
  gtk_text_tag_table_foreach(
      gtk_text_buffer_get_tag_table(buffer),
      [](GtkTextTag* tag, gpointer data) {
        if (g_object_get_data(G_OBJECT(tag), kOurTag) != nullptr) {
          static_cast<std::vector<GtkTextTag*>*>(data)->push_back(tag);
        }
      },
      &ours);
  GtkTextTagTable* table = gtk_text_buffer_get_tag_table(buffer);
  for (GtkTextTag* tag : ours) gtk_text_tag_table_remove(table, tag);
  LookTags& looks = looks_of(buffer);
  looks.tags.clear();
  looks.retired.clear();
}

}  // namespace quorinth::platform
