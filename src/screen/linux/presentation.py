"""CUSTODEX presentation process for Linux.

The program starts this script once per screen: `python3 -I -c SCRIPT`, with one screen request (JSON)
on standard input. It draws the request with GTK 3, waits for the user and prints the answer as one
line on standard output. Backing out (Escape, closing the window, the back button) prints nothing.
Both end with status 0; anything that keeps the screen from being shown ends the process with status 1
and a message on standard error, which the program quotes in its error box.
"""

import json
import math
import os
import sys


def prepend_site_folder():
    # The portable runtime keeps the GTK bindings in a folder of its own. Isolated mode (-I) ignores
    # PYTHONPATH, so the program names that folder in CUSTODEX_PYTHON_SITE instead.
    site = os.environ.get("CUSTODEX_PYTHON_SITE", "")
    if site:
        sys.path.insert(0, site)


def fail(message):
    sys.stderr.write(f"custodex presentation: {message}\n")
    sys.exit(1)


prepend_site_folder()

# The toolkit is imported only now, after the module path has been extended.
try:
    import gi

    gi.require_version("Gtk", "3.0")
    gi.require_version("Gdk", "3.0")
    gi.require_version("GdkPixbuf", "2.0")
    gi.require_version("Pango", "1.0")
    gi.require_foreign("cairo")
    from gi.repository import GLib

    # Named before GTK starts, so that the window class on the display carries the program's names.
    GLib.set_prgname("custodex")
    GLib.set_application_name("CUSTODEX")
    from gi.repository import Gdk, GdkPixbuf, Gtk, Pango
except (ImportError, ValueError) as err:
    fail(f"GTK 3 with its Python bindings cannot be loaded: {err}")


STYLE_SHEET = """
window {
  background-color: #101c27;
  color: #f8f9f6;
  font-family: "Liberation Sans", sans-serif;
  font-size: 15px;
}
headerbar {
  background-color: #162735;
  background-image: none;
  border-style: solid;
  border-color: #304554;
  border-width: 0 0 1px 0;
  box-shadow: none;
  min-height: 42px;
}
headerbar label { font-size: 13px; font-weight: 700; }
.hero-title { color: #f8f9f6; font-family: "Liberation Sans"; font-size: 54px; font-weight: 600; }
.subtitle { color: #becdd4; font-size: 17px; }
.heading { font-size: 28px; font-weight: 700; }
.muted { color: #a2bac2; font-size: 13px; }
.footer {
  background-color: #162735;
  border-style: solid;
  border-color: #304554;
  border-width: 1px 0 0 0;
  padding: 14px 28px;
}

button {
  background-color: #1b2d3b;
  background-image: none;
  color: #d7eee4;
  border: 1px solid #385363;
  font-size: 14px;
  font-weight: 600;
  text-shadow: none;
  -gtk-icon-shadow: none;
  border-radius: 10px;
  padding: 11px 17px;
  box-shadow: none;
}
button:hover { background-color: #284553; border-color: #b4ddcc; }
button:active, button:checked { background-color: #395c63; }
button:focus {
  outline-color: #b4ddcc;
  outline-style: solid;
  outline-width: 2px;
  outline-offset: 3px;
}
button:disabled { color: #708590; background-color: #172733; border-color: #304554; }
/* The theme gives disabled labels a colour of their own; ours must win inside buttons. */
button:disabled label { color: #708590; }

button.primary { background-color: #b4ddcc; color: #101c27; border-color: #b4ddcc; }
button.primary:hover { background-color: #c6eadb; }
button.primary:active { background-color: #8dc6b0; }
button.primary:disabled { background-color: #405e5e; border-color: #405e5e; color: #9bb5ad; }
button.primary:disabled label { color: #9bb5ad; }

button.card { font-size: 19px; padding: 28px 22px; border-radius: 14px; }
button.card label { font-size: 19px; font-weight: 700; }

button.link-button { background-color: transparent; border-color: transparent; padding: 8px 9px; }
button.link-button:hover { background-color: #284553; border-color: transparent; }

scrolledwindow.selection-box {
  background-color: #1b2d3b;
  border: 1px solid #385363;
  border-radius: 10px;
}
textview.text-list, textview.text-list text {
  background-color: #1b2d3b;
  color: #e2ece8;
  font-family: "Liberation Sans";
  font-size: 14px;
}

.notice { background-color: #233e49; color: #c9e8dc; border-radius: 9px; padding: 14px; }

entry, combobox button {
  background-color: #1b2d3b;
  background-image: none;
  color: #f8f9f6;
  border: 1px solid #385363;
  padding: 8px;
}
entry:disabled { color: #708590; background-color: #172733; }

checkbutton label { color: #e2ece8; }
checkbutton check {
  background-color: #1b2d3b;
  background-image: none;
  border: 1px solid #b4ddcc;
  min-width: 18px;
  min-height: 18px;
}
checkbutton check:checked { background-color: #b4ddcc; color: #101c27; }

/* The open list of a choice is a menu of its own; without these it keeps the theme's light colours
   under our light text. */
menu, .menu { background-color: #1b2d3b; color: #f8f9f6; }
menu menuitem:hover { background-color: #284553; }

.warning {
  background-color: #38252b;
  color: #ffe1df;
  border: 2px solid #d9817c;
  font-size: 14px;
  border-radius: 8px;
  padding: 16px;
}
.slogan { color: #b4ddcc; font-size: 14px; letter-spacing: 3px; }

/* Without a compositor the window's frame (its decoration, not the window itself) is drawn solid,
   by default in the theme's light grey. */
.solid-csd decoration { background-color: #304554; border-color: #304554; box-shadow: none; }
"""

# Actions that need a selection: creating from or removing in an empty one has nothing to work on.
SOURCE_ACTIONS = ("create", "remove")
# The home and rename screens draw their buttons in places of their own; their requests list each
# button's label and answer in the order of those places. The answers are the program's, never ours.
HOME_ACTIONS = ("create card", "restore card", "check button", "web link")
RENAME_ACTIONS = ("approval",)

# Home mark: the rings fade outwards from the icon.
MARK_RADII = (62, 80, 98, 116, 134, 152, 170, 188)
MARK_RING_RGB = (0.53, 0.67, 0.59)
MARK_ICON_SIZE = 84

CARD_INK_ON_PRIMARY = (0.06, 0.11, 0.15)
CARD_INK = (0.70, 0.87, 0.80)

# Fits the body of the narrowest window beside a check box.
WRAP_MIN_WIDTH = 560

PASSWORD_LIMIT = 4096
TEXT_LIMIT = 200


# ----------------------------------------------------------------------------------------- helpers


def set_accessible_name(widget, name):
    # Tests and assistive tools find every control by the text a person sees on it.
    widget.get_accessible().set_name(name)


def add_classes(widget, *classes):
    context = widget.get_style_context()
    for name in classes:
        context.add_class(name)
    return widget


def make_label(text, *classes, wrap=False, xalign=0.0, justify=Gtk.Justification.LEFT):
    label = Gtk.Label(label=text)
    label.set_xalign(xalign)
    label.set_justify(justify)
    if wrap:
        wrap_label(label)
    return add_classes(label, *classes)


def wrap_label(label):
    label.set_line_wrap(True)
    label.set_line_wrap_mode(Pango.WrapMode.WORD_CHAR)
    # GTK sizes a window for the narrowest width of its wrapped texts, where they are tallest; a
    # sensible narrowest width keeps the window at its intended height.
    label.set_size_request(WRAP_MIN_WIDTH, -1)


def make_button(text, on_press, *classes):
    button = Gtk.Button(label=text)
    add_classes(button, *classes)
    set_accessible_name(button, text)
    button.connect("clicked", lambda _button: on_press())
    return button


def vertical_box(spacing=0, start=0, end=0, top=0, bottom=0):
    box = Gtk.Box(orientation=Gtk.Orientation.VERTICAL, spacing=spacing)
    box.set_margin_start(start)
    box.set_margin_end(end)
    box.set_margin_top(top)
    box.set_margin_bottom(bottom)
    return box


def text_list(text):
    """A read-only, scrollable list of lines: long summaries, sources and name changes."""
    view = Gtk.TextView()
    view.set_editable(False)
    view.set_cursor_visible(False)
    view.set_wrap_mode(Gtk.WrapMode.WORD_CHAR)
    view.set_left_margin(18)
    view.set_right_margin(18)
    view.set_top_margin(16)
    view.set_bottom_margin(16)
    view.set_pixels_above_lines(3)
    view.set_pixels_below_lines(3)
    view.get_buffer().set_text(text)
    add_classes(view, "text-list")
    scroller = Gtk.ScrolledWindow()
    scroller.set_policy(Gtk.PolicyType.AUTOMATIC, Gtk.PolicyType.AUTOMATIC)
    add_classes(scroller, "selection-box")
    scroller.add(view)
    return scroller


def load_icon(path):
    # The icon only decorates the screen; a screen without it still lets the user answer.
    if not path:
        return None
    try:
        return GdkPixbuf.Pixbuf.new_from_file(path)
    except GLib.Error:
        return None


def scaled(pixbuf, size):
    if pixbuf is None:
        return None
    return pixbuf.scale_simple(size, size, GdkPixbuf.InterpType.HYPER)


# ---------------------------------------------------------------------------------------- the screen


class Screen:
    """One window for one request; it remembers the answer that ended it (None: the user backed out)."""

    def __init__(self, request):
        self.request = request
        self.icon = load_icon(request.get("icon", ""))
        self.answer = None
        self.finished = False
        self.window = Gtk.Window(title="CUSTODEX " + request.get("version", ""))

    def finish(self, answer):
        # A second press while the loop winds down must not replace the first answer.
        if self.finished:
            return
        self.finished = True
        self.answer = answer
        Gtk.main_quit()


def header_bar(screen):
    header = Gtk.HeaderBar()
    header.set_show_close_button(True)
    header.set_decoration_layout(":minimize,maximize,close")
    # The window takes its title from the bar, so the bar carries it; an empty custom title keeps it
    # from showing up in the middle of the bar.
    header.set_title(screen.window.get_title())
    header.set_custom_title(Gtk.Label(label=""))
    brand = Gtk.Box(spacing=10)
    small_icon = scaled(screen.icon, 20)
    if small_icon is not None:
        brand.pack_start(Gtk.Image.new_from_pixbuf(small_icon), False, False, 0)
    brand.pack_start(Gtk.Label(label="CUSTODEX"), False, False, 0)
    header.pack_start(brand)
    return header


def placed_actions(request, places):
    """The request's actions, one per place of a screen with a fixed layout."""
    actions = request.get("actions") or []
    if len(actions) != len(places):
        raise ValueError(f"a {request.get('kind')} screen needs {len(places)} actions "
                         f"({', '.join(places)}), the request has {len(actions)}")
    return actions


def footer(screen):
    request = screen.request
    box = add_classes(Gtk.Box(spacing=18), "footer")
    if request.get("kind") == "home":
        # The footer's link reads shorter than its label elsewhere: the arrow is left out here.
        website = placed_actions(request, HOME_ACTIONS)[3]
        link = make_button("Viac informácií", lambda: screen.finish(website.get("value", "")), "link-button")
    else:
        # A source list, even an empty one, means the user came here from the home screen's cards.
        text = "←  Späť na úvod" if request.get("sources") is not None else "←  Späť"
        link = make_button(text, lambda: screen.finish(None), "link-button")
    box.pack_start(link, False, False, 0)
    company = make_label(request.get("company", ""), "muted", xalign=0.5)
    box.pack_start(company, True, True, 0)
    version = make_label("Verzia " + request.get("version", ""), "muted", xalign=1.0)
    box.pack_start(version, False, False, 0)
    return box


def window_height(request):
    if request.get("kind") == "form":
        return 760 if request.get("warning") else 720
    return 660


def build_window(screen, body):
    window = screen.window
    window.set_default_size(1000, window_height(screen.request))
    window.set_size_request(820, 610)
    window.set_position(Gtk.WindowPosition.CENTER)
    if screen.icon is not None:
        window.set_icon(screen.icon)
    window.set_titlebar(header_bar(screen))
    content = Gtk.Box(orientation=Gtk.Orientation.VERTICAL)
    content.pack_start(body, True, True, 0)
    content.pack_end(footer(screen), False, False, 0)
    window.add(content)
    window.connect("delete-event", lambda _window, _event: screen.finish(None) or True)
    window.connect("key-press-event", lambda _window, event: on_key(screen, event))


def on_key(screen, event):
    if event.keyval == Gdk.KEY_Escape:
        screen.finish(None)
        return True
    return False


# -------------------------------------------------------------------------------------- home screen


def draw_mark(area, cr, icon):
    centre_x = area.get_allocated_width() / 2
    centre_y = area.get_allocated_height() / 2
    cr.set_line_width(1)
    for radius in MARK_RADII:
        opacity = max(0.025, 0.12 - (radius - 62) * 0.0007)
        cr.set_source_rgba(*MARK_RING_RGB, opacity)
        cr.arc(centre_x, centre_y, radius, 0, 2 * math.pi)
        cr.stroke()
    if icon is not None:
        half = MARK_ICON_SIZE / 2
        Gdk.cairo_set_source_pixbuf(cr, icon, centre_x - half, centre_y - half)
        cr.paint()
    return False


def draw_create_icon(cr):
    cr.rectangle(8, 15, 28, 6)  # lid
    cr.rectangle(11, 21, 22, 18)  # box
    cr.move_to(17, 29)
    cr.line_to(27, 29)
    cr.move_to(22, 24)
    cr.line_to(22, 34)
    cr.stroke()


def draw_restore_icon(cr):
    cr.move_to(7, 15)  # closed folder
    for x, y in ((18, 15), (22, 20), (37, 20), (37, 35), (7, 35)):
        cr.line_to(x, y)
    cr.close_path()
    cr.move_to(22, 28)  # arrow out of it
    cr.line_to(36, 28)
    cr.move_to(31, 23)
    cr.line_to(36, 28)
    cr.line_to(31, 33)
    cr.stroke()


def card(text, draw_icon, primary, on_press):
    button = Gtk.Button()
    add_classes(button, "card", *(("primary",) if primary else ()))
    ink = CARD_INK_ON_PRIMARY if primary else CARD_INK
    icon = Gtk.DrawingArea()
    icon.set_size_request(44, 48)
    icon.connect("draw", lambda _area, cr: paint_card_icon(cr, draw_icon, ink))
    row = Gtk.Box(spacing=13)
    row.pack_start(icon, False, False, 0)
    # Wrapped, but without the narrowest width of a body text: two of those side by side would
    # widen the home window past its size and off smaller screens.
    label = make_label(text)
    label.set_line_wrap(True)
    label.set_line_wrap_mode(Pango.WrapMode.WORD_CHAR)
    row.pack_start(label, True, True, 0)
    row.pack_start(Gtk.Label(label="→"), False, False, 0)
    button.add(row)
    set_accessible_name(button, text)
    button.connect("clicked", lambda _button: on_press())
    return button


def paint_card_icon(cr, draw_icon, ink):
    cr.set_line_width(1.8)
    cr.set_source_rgb(*ink)
    draw_icon(cr)
    return False


def home_body(screen):
    body = vertical_box(start=70, end=70, top=22, bottom=44)
    mark = Gtk.DrawingArea()
    mark.set_size_request(300, 158)
    mark_icon = scaled(screen.icon, MARK_ICON_SIZE)
    mark.connect("draw", draw_mark, mark_icon)
    body.pack_start(mark, True, True, 0)
    body.pack_start(make_label("CUSTODEX", "hero-title", xalign=0.5), False, False, 0)
    body.pack_start(make_label("UCHOVAJTE TO PODSTATNÉ", "slogan", xalign=0.5), False, False, 10)
    subtitle = make_label("Bezpečne uchovajte svoje súbory a kedykoľvek ich obnovte.", "subtitle",
                          wrap=True, xalign=0.5, justify=Gtk.Justification.CENTER)
    subtitle.set_margin_top(12)
    body.pack_start(subtitle, False, False, 0)

    create, restore, check_action, _website = placed_actions(screen.request, HOME_ACTIONS)
    cards = Gtk.Box(spacing=20, homogeneous=True)
    cards.set_margin_top(52)
    for action, draw_icon, primary in ((create, draw_create_icon, True), (restore, draw_restore_icon, False)):
        cards.pack_start(card(action.get("label", ""), draw_icon, primary, lambda v=action.get("value", ""): screen.finish(v)),
                         True, True, 0)
    body.pack_start(cards, False, False, 0)

    check = make_button(check_action.get("label", ""), lambda: screen.finish(check_action.get("value", "")))
    check.set_size_request(-1, 48)
    check.set_margin_top(14)
    body.pack_start(check, False, False, 0)
    return body


# ------------------------------------------------------------------------------------ rename screen


def shown_source(path):
    # A hidden character in a name (a line break, say) would otherwise be invisible or break the
    # list; the quoted form with escapes shows it. Python's own text form quotes exactly so.
    if any(ord(character) < 32 for character in path):
        return repr(path)
    return path


def change_lines(changes):
    entries = []
    for number, change in enumerate(changes, start=1):
        entries.append(f"{number}.  {shown_source(change.get('source', ''))}\n"
                       f"     →  {change.get('archived', '')}\n"
                       f"     {change.get('reason', '')}")
    return "\n\n".join(entries)


def rename_body(screen):
    changes = screen.request.get("changes") or []
    body = vertical_box(spacing=18, start=42, end=42, top=30, bottom=24)
    body.pack_start(make_label("Kompatibilné názvy v archíve", "heading", wrap=True), False, False, 0)
    body.pack_start(make_label("Niektoré názvy treba upraviť, aby sa archív dal obnoviť v Linuxe aj vo Windows.",
                               "subtitle", wrap=True), False, False, 0)
    body.pack_start(make_label("Upravia sa iba názvy v archíve. Pôvodné súbory a priečinky zostanú nezmenené.",
                               "notice", wrap=True), False, False, 0)
    body.pack_start(make_label(f"NAVRHOVANÉ ZMENY  ·  {len(changes)}", "muted"), False, False, 0)
    body.pack_start(text_list(change_lines(changes)), True, True, 0)

    row = Gtk.Box(spacing=16)
    row.pack_start(make_label("Po obnove sa použijú schválené názvy.", "muted", wrap=True), True, True, 0)
    (approve,) = placed_actions(screen.request, RENAME_ACTIONS)
    row.pack_start(make_button(approve.get("label", ""), lambda: screen.finish(approve.get("value", "")), "primary"),
                   False, False, 0)
    body.pack_start(row, False, False, 0)
    return body


# -------------------------------------------------------------------------------------- form screen


class FieldControl:
    """One field of a form: the widget to lay out, the input widget, and how to read its value."""

    def __init__(self, field, row, widget, read, change_signal):
        self.field = field
        self.row = row
        self.widget = widget
        self.read = read
        self.change_signal = change_signal

    @property
    def key(self):
        return self.field.get("key", "")

    @property
    def kind(self):
        return self.field.get("kind", "")


def check_control(field):
    box = Gtk.CheckButton(label=field.get("label", ""))
    wrap_label(box.get_child())
    box.get_child().set_xalign(0)
    box.set_active(field.get("value") == "true")
    set_accessible_name(box, field.get("label", ""))
    return FieldControl(field, box, box, lambda: "true" if box.get_active() else "false", "toggled")


def choice_control(field):
    choice = Gtk.ComboBoxText()
    for option in field.get("options") or []:
        choice.append(option.get("value", ""), option.get("label", ""))
    choice.set_active_id(field.get("value", ""))
    return FieldControl(field, None, choice, lambda: choice.get_active_id() or "", "changed")


def entry_control(field):
    entry = Gtk.Entry()
    password = field.get("kind") == "password"
    entry.set_max_length(PASSWORD_LIMIT if password else TEXT_LIMIT)
    entry.set_text(field.get("value", ""))
    entry.set_visibility(not password)
    return FieldControl(field, None, entry, entry.get_text, "changed")


FIELD_BUILDERS = {
    "check": check_control,
    "choice": choice_control,
    "text": entry_control,
    "password": entry_control,
}


def field_control(field):
    builder = FIELD_BUILDERS.get(field.get("kind"))
    if builder is None:
        raise ValueError(f"unknown field kind {field.get('kind')!r}")
    control = builder(field)
    if control.row is None:
        # Label and control side by side; the labels share one width so that the controls line up.
        label_text = field.get("label", "")
        label = make_label(label_text, wrap=True)
        label.set_size_request(190, -1)
        control.widget.set_hexpand(True)
        set_accessible_name(control.widget, label_text)
        row = Gtk.Box(spacing=18)
        row.pack_start(label, False, False, 0)
        row.pack_start(control.widget, True, True, 0)
        control.row = row
    return control


def form_state(request, values):
    """What a form allows with these values (a missing key reads as empty): (consent, ready, one
    enabled flag per action). Consent: no "ack" field, or it is ticked; password fields are enabled
    only then. Ready: every required field is filled (not empty, not "false") and "password" equals
    "repeat" when the form has a "repeat" field. A primary action needs readiness; "create" and
    "remove" need a source list with entries."""
    fields = request.get("fields") or []
    keys = {field.get("key", "") for field in fields}
    consent = "ack" not in keys or values.get("ack", "") == "true"
    required_filled = all(values.get(field.get("key", ""), "") not in ("", "false")
                          for field in fields if field.get("required"))
    passwords_agree = "repeat" not in keys or values.get("password", "") == values.get("repeat", "")
    ready = required_filled and passwords_agree
    has_sources = bool(request.get("sources"))
    enabled = []
    for action in request.get("actions") or []:
        allowed = ready or not action.get("primary")
        if action.get("value") in SOURCE_ACTIONS:
            allowed = allowed and has_sources
        enabled.append(allowed)
    return consent, ready, enabled


class Form:
    """The live state of a form: its controls, its action buttons and the rules that enable them."""

    def __init__(self, request, controls):
        self.request = request
        self.controls = controls
        self.buttons = []  # (action, button), in the request's order

    def values(self):
        return {control.key: control.read() for control in self.controls}

    def answer(self, action_value):
        return json.dumps({"action": action_value, "values": self.values()},
                          ensure_ascii=False, separators=(",", ":"))

    def apply_rules(self):
        consent, _ready, enabled = form_state(self.request, self.values())
        for control in self.controls:
            if control.kind == "password":
                control.row.set_sensitive(consent)
        for (_action, button), allowed in zip(self.buttons, enabled):
            button.set_sensitive(allowed)


def password_toggle(controls):
    entries = [control.widget for control in controls if control.kind == "password"]
    toggle = Gtk.CheckButton(label="Dočasne zobraziť heslo")
    set_accessible_name(toggle, "Dočasne zobraziť heslo")
    toggle.connect("toggled", lambda box: [entry.set_visibility(box.get_active()) for entry in entries])
    return toggle


def action_row(screen, form, actions):
    row = Gtk.Box(spacing=10)
    for action in actions:
        classes = ("primary",) if action.get("primary") else ()
        value = action.get("value", "")
        button = make_button(action.get("label", ""), lambda v=value: screen.finish(form.answer(v)), *classes)
        row.pack_start(button, True, True, 0)
        form.buttons.append((action, button))
    return row


def form_body(screen):
    request = screen.request
    fields = request.get("fields") or []
    sources = request.get("sources")
    text = request.get("text", "")
    warning = request.get("warning", "")
    body = vertical_box(spacing=14, start=42, end=42, top=28, bottom=20)

    if request.get("title"):
        body.pack_start(make_label(request["title"], "heading", wrap=True), False, False, 0)
    if text:
        if not fields and not warning:
            # Long summaries: scroll rather than push the buttons off the window.
            body.pack_start(text_list(text), True, True, 0)
        else:
            body.pack_start(make_label(text, "subtitle", wrap=True), False, False, 0)
    if sources is not None:
        listing = text_list("\n".join(sources) if sources else "Pridajte súbory alebo priečinok.")
        listing.set_size_request(-1, 110)
        body.pack_start(listing, True, True, 0)
    if warning:
        body.pack_start(make_label(warning, "warning", wrap=True), False, False, 0)

    controls = [field_control(field) for field in fields]
    for control in controls:
        body.pack_start(control.row, False, False, 0)
    if any(control.kind == "password" for control in controls):
        body.pack_start(password_toggle(controls), False, False, 0)
    if not text and not sources:
        body.pack_start(Gtk.Box(), True, True, 0)  # keeps the buttons at the bottom

    form = Form(request, controls)
    body.pack_start(action_row(screen, form, request.get("actions") or []), False, False, 0)
    for control in controls:
        control.widget.connect(control.change_signal, lambda *_args: form.apply_rules())
    form.apply_rules()
    return body


# --------------------------------------------------------------------------------------------- start


BODY_BUILDERS = {"home": home_body, "rename": rename_body, "form": form_body}


def read_request():
    request = json.loads(sys.stdin.buffer.read().decode("utf-8"))
    if not isinstance(request, dict):
        raise ValueError("the screen request is not a JSON object")
    if request.get("kind") not in BODY_BUILDERS:
        raise ValueError(f"unknown screen kind {request.get('kind')!r}")
    return request


def apply_style_sheet():
    provider = Gtk.CssProvider()
    provider.load_from_data(STYLE_SHEET.encode("utf-8"))
    Gtk.StyleContext.add_provider_for_screen(Gdk.Screen.get_default(), provider,
                                             Gtk.STYLE_PROVIDER_PRIORITY_APPLICATION)


def show(request):
    """Shows the request until the user answers; returns the answer or None."""
    screen = Screen(request)
    build_window(screen, BODY_BUILDERS[request["kind"]](screen))
    screen.window.show_all()
    # Nothing is focused, so Enter never presses a button by itself: a name change, for one, must
    # only be approved by an explicit press.
    screen.window.set_focus(None)
    Gtk.main()
    screen.window.destroy()
    return screen.answer


def main():
    initialised, _args = Gtk.init_check(sys.argv)
    if not initialised or Gdk.Screen.get_default() is None:
        fail(f"cannot open the display {os.environ.get('DISPLAY', '')!r}")
    try:
        request = read_request()
        apply_style_sheet()
        answer = show(request)
    except (ValueError, UnicodeDecodeError, GLib.Error) as err:
        fail(str(err))
    if answer is not None:
        sys.stdout.buffer.write((answer + "\n").encode("utf-8"))
        sys.stdout.buffer.flush()


# The program runs the script as the main module; the form rules test loads it under another name
# to reach form_state without a display.
if __name__ == "__main__":
    main()
