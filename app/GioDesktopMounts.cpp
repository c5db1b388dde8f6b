/*
 * Lists the desktop's camera mounts and unmounts one by its root URI, each call inside a private
 * main context. A mount counts as a camera's when its root has the gphoto2 scheme, and it is known
 * by that root's URI. Unmount starts GIO's asynchronous unmount, then iterates its own context
 * until the callback sets a flag, with a timeout source that cancels the operation after
 * kUnmountSeconds.
 */
#include "GioDesktopMounts.h"

#include <gio/gio.h>

#include <memory>

namespace {

constexpr guint kUnmountSeconds = 10;

/// A main context of its own for one call: GIO delivers the results of what is started
/// meanwhile there, not to the window's loop.
class PrivateContext {
public:
  // Pushed as the thread default so that GIO calls started in this scope deliver their callbacks
  // here; the destructor pops it before dropping the last reference.
  PrivateContext() : context_(g_main_context_new()) {
    g_main_context_push_thread_default(context_);
  }
  ~PrivateContext() {
    g_main_context_pop_thread_default(context_);
    g_main_context_unref(context_);
  }
  PrivateContext(const PrivateContext&) = delete;
  PrivateContext& operator=(const PrivateContext&) = delete;
  GMainContext* Get() const { return context_; }

private:
  GMainContext* context_;
};

struct ObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
template <class T>
using GioPtr = std::unique_ptr<T, ObjectUnref>;

struct MountListFree {
  void operator()(GList* list) const { g_list_free_full(list, g_object_unref); }
};

// An empty string when GIO gives no URI.
std::string RootOf(GMount* mount) {
  const GioPtr<GFile> root(g_mount_get_root(mount));
  std::unique_ptr<char, decltype(&g_free)> uri(g_file_get_uri(root.get()), &g_free);
  return uri ? uri.get() : "";
}

bool IsCameraMount(GMount* mount) {
  const GioPtr<GFile> root(g_mount_get_root(mount));
  return g_file_has_uri_scheme(root.get(), "gphoto2");
}

struct Unmounting {
  bool done = false;
  bool unmounted = false;
};

// The error is dropped: a failed or cancelled unmount just leaves unmounted false.
void OnUnmounted(GObject* mount, GAsyncResult* result, gpointer data) {
  auto* state = static_cast<Unmounting*>(data);
  state->unmounted = g_mount_unmount_with_operation_finish(G_MOUNT(mount), result, nullptr);
  state->done = true;
}

// Runs once (G_SOURCE_REMOVE); the cancelled unmount still reports through OnUnmounted.
gboolean OnTooLong(gpointer cancellable) {
  g_cancellable_cancel(G_CANCELLABLE(cancellable));
  return G_SOURCE_REMOVE;
}

}  // namespace

std::vector<std::string> CGioDesktopMounts::CameraMountRoots() {
  const PrivateContext context;
  const GioPtr<GVolumeMonitor> monitor(g_volume_monitor_get());
  const std::unique_ptr<GList, MountListFree> mounts(g_volume_monitor_get_mounts(monitor.get()));
  std::vector<std::string> roots;
  for (GList* it = mounts.get(); it != nullptr; it = it->next) {
    GMount* mount = G_MOUNT(it->data);
    if (IsCameraMount(mount)) roots.push_back(RootOf(mount));
  }
  return roots;
}

bool CGioDesktopMounts::Unmount(const std::string& root) {
  const PrivateContext context;
  const GioPtr<GVolumeMonitor> monitor(g_volume_monitor_get());
  const std::unique_ptr<GList, MountListFree> mounts(g_volume_monitor_get_mounts(monitor.get()));
  GMount* mount = nullptr;
  // The first camera mount with that root; the pointer stays valid while `mounts` holds its
  // reference.
  for (GList* it = mounts.get(); it != nullptr && mount == nullptr; it = it->next)
    if (IsCameraMount(G_MOUNT(it->data)) && RootOf(G_MOUNT(it->data)) == root)
      mount = G_MOUNT(it->data);
  if (mount == nullptr) return false;

  const GioPtr<GCancellable> cancellable(g_cancellable_new());
  Unmounting state;
  g_mount_unmount_with_operation(mount, G_MOUNT_UNMOUNT_NONE, nullptr, cancellable.get(),
                                 OnUnmounted, &state);
  // Attached to the private context, so it only fires inside the loop below.
  GSource* timeout = g_timeout_source_new_seconds(kUnmountSeconds);
  g_source_set_callback(timeout, OnTooLong, cancellable.get(), nullptr);
  g_source_attach(timeout, context.Get());
  // The result always comes, a cancelled unmount's too, so `state` outlives the call.
  while (!state.done) g_main_context_iteration(context.Get(), TRUE);
  // Detached before `cancellable`, which it points to, is released at return.
  g_source_destroy(timeout);
  g_source_unref(timeout);
  return state.unmounted;
}
