/* libwebkit2gtk-4.1.so.0 of the portable runtime. Debian's zenity links WebKitGTK for its HTML view
 * (--text-info --html) alone, a dialog the program never opens; the real library and what it pulls
 * in would be more than half the runtime. This one carries the functions zenity imports, so that
 * zenity loads and binds; should anything call one of them, it says so on standard error and aborts,
 * rather than handing zenity a widget that does not exist.
 *
 * The types are GLib's in WebKit's headers (WebKitWebView *, const gchar *, ...); at the machine
 * level these are plain pointers and ints, so no GLib header is needed. */
#include <stdio.h>
#include <stdlib.h>

#define STANDIN_EXPORT __attribute__((visibility("default"), noreturn))

static void no_html_view(const char *function) __attribute__((noreturn));

static void no_html_view(const char *function) {
  fprintf(stderr, "zenity: the portable edition carries no HTML view (%s called)\n", function);
  fflush(stderr);
  abort();
}

STANDIN_EXPORT void *webkit_web_view_new(void) { no_html_view(__func__); }

STANDIN_EXPORT unsigned long webkit_web_view_get_type(void) { no_html_view(__func__); }

STANDIN_EXPORT void *webkit_web_view_get_settings(void *web_view) {
  (void)web_view;
  no_html_view(__func__);
}

STANDIN_EXPORT void webkit_web_view_load_html(void *web_view, const char *content, const char *base_uri) {
  (void)web_view;
  (void)content;
  (void)base_uri;
  no_html_view(__func__);
}

STANDIN_EXPORT void webkit_web_view_load_uri(void *web_view, const char *uri) {
  (void)web_view;
  (void)uri;
  no_html_view(__func__);
}

STANDIN_EXPORT int webkit_navigation_action_get_navigation_type(void *navigation) {
  (void)navigation;
  no_html_view(__func__);
}

STANDIN_EXPORT void *webkit_navigation_action_get_request(void *navigation) {
  (void)navigation;
  no_html_view(__func__);
}

STANDIN_EXPORT void *webkit_navigation_policy_decision_get_navigation_action(void *decision) {
  (void)decision;
  no_html_view(__func__);
}

STANDIN_EXPORT unsigned long webkit_navigation_policy_decision_get_type(void) { no_html_view(__func__); }

STANDIN_EXPORT void webkit_policy_decision_ignore(void *decision) {
  (void)decision;
  no_html_view(__func__);
}

STANDIN_EXPORT const char *webkit_uri_request_get_uri(void *request) {
  (void)request;
  no_html_view(__func__);
}
