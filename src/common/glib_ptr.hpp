// RAII owners for GLib, GObject and libsoup handles.
#pragma once

#include <memory>

#include <glib-object.h>
#include <glib.h>

namespace trellune {

// Drops the one reference the pointer holds; ref_object supplies that reference for borrowed
// objects, while a pointer built straight from a creating call adopts the reference that call
// returned.
struct GObjectUnref {
    void operator()(gpointer p) const { if (p) g_object_unref(p); }
};
template <typename T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

// Takes a new reference on an object that someone else owns.
template <typename T>
GObjectPtr<T> ref_object(T* p) { return GObjectPtr<T>(p ? static_cast<T*>(g_object_ref(p)) : nullptr); }

// g_free ignores null, so this deleter needs no check of its own.
struct GFreeDeleter {
    void operator()(gpointer p) const { g_free(p); }
};
using GCharPtr = std::unique_ptr<gchar, GFreeDeleter>;

// GError is not reference-counted: the owner frees it exactly once.
struct GErrorDeleter {
    void operator()(GError* e) const { if (e) g_error_free(e); }
};
using GErrorPtr = std::unique_ptr<GError, GErrorDeleter>;

struct GBytesUnref {
    void operator()(GBytes* b) const { if (b) g_bytes_unref(b); }
};
using GBytesPtr = std::unique_ptr<GBytes, GBytesUnref>;

struct GMainContextUnref {
    void operator()(GMainContext* c) const { if (c) g_main_context_unref(c); }
};
using GMainContextPtr = std::unique_ptr<GMainContext, GMainContextUnref>;

struct GMainLoopUnref {
    void operator()(GMainLoop* l) const { if (l) g_main_loop_unref(l); }
};
using GMainLoopPtr = std::unique_ptr<GMainLoop, GMainLoopUnref>;

// Used as std::unique_ptr<GKeyFile, GKeyFileFree>, since no alias is declared here; key files are
// freed rather than unreferenced.
struct GKeyFileFree {
    void operator()(GKeyFile* k) const { if (k) g_key_file_free(k); }
};

}  // namespace trellune
