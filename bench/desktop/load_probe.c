/* Preloaded into a WebKitGTK program by the desktop benchmark: reports when
 * the first page a view was asked to load has finished loading, without any
 * change to the program. It wraps webkit_web_view_load_uri, watches that
 * view's "load-changed" signal, and appends
 *     load-finished <CLOCK_MONOTONIC ns> <uri>
 * to the file named by VELNOR_BENCH_PROBE_OUT. It links nothing: every
 * function comes from the libraries the program has already loaded, and it
 * removes itself from LD_PRELOAD so the engine's helper processes start
 * without it. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

typedef void (*load_uri_fn)(void *view, const char *uri);
typedef unsigned long (*connect_fn)(void *instance, const char *signal, void (*handler)(void),
                                    void *data, void *destroy, int flags);
typedef const char *(*get_uri_fn)(void *view);

enum { WEBKIT_LOAD_FINISHED = 3 };

static char out_path[4096];

/* dlsym returns an object pointer; copy it into a function pointer. */
#define LOOKUP(type, var, handle, name) \
  type var;                             \
  do {                                  \
    void *p_ = dlsym(handle, name);     \
    memcpy(&var, &p_, sizeof var);      \
  } while (0)

__attribute__((constructor)) static void probe_init(void) {
  const char *p = getenv("VELNOR_BENCH_PROBE_OUT");
  if (p) snprintf(out_path, sizeof out_path, "%s", p);
  unsetenv("LD_PRELOAD");
}

static void on_load_changed(void *view, int event, void *data) {
  (void)data;
  if (event != WEBKIT_LOAD_FINISHED || !out_path[0]) return;
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  LOOKUP(get_uri_fn, get_uri, RTLD_DEFAULT, "webkit_web_view_get_uri");
  const char *uri = get_uri ? get_uri(view) : NULL;
  FILE *f = fopen(out_path, "a");
  if (!f) return;
  fprintf(f, "load-finished %lld %s\n", (long long)ts.tv_sec * 1000000000LL + ts.tv_nsec,
          uri ? uri : "");
  fclose(f);
}

void webkit_web_view_load_uri(void *view, const char *uri) {
  static void *watched;
  LOOKUP(load_uri_fn, real, RTLD_NEXT, "webkit_web_view_load_uri");
  if (view != watched) {
    LOOKUP(connect_fn, connect, RTLD_DEFAULT, "g_signal_connect_data");
    if (connect) connect(view, "load-changed", (void (*)(void))on_load_changed, NULL, NULL, 0);
    watched = view;
  }
  real(view, uri);
}
