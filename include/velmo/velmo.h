/* velmo: the module's C interface for a native host (a C or C++ program; on Android a
 * NativeActivity), the same module the Java facade org.velmo.Velmo drives, on the same runtime:
 * one module per process, on a main thread of its own.
 *
 *   velmo_set_message_receiver(receive, user);   messages to the host go here
 *   velmo_send_message("JavaAPI", "setMessageActivity", "my.Host");  name a receiver first
 *   velmo_start("/data/dir", 1280, 720);         start-up: MSG_INIT_Complete, MSG_Version_3.0.6
 *   velmo_send_message("JavaAPI", "loadAsset", "/path/Cat.dat");      MSG_Load_Model_Complete
 *   ...
 *   velmo_stop();
 *
 * Commands: velmo_send_message queues a host command (see docs/host-commands.md) for the
 * module's main thread, in arrival order; commands sent before velmo_start wait for it and
 * run before start-up. `argument` may be NULL (no argument).
 *
 * Messages: once a receiver is named with the command setMessageActivity (any text: it is
 * passed on as `receiver`), every message the module sends the host reaches the callback, on
 * the module's main thread, one at a time; before that they are only logged. The callback
 * must not wait for a thread that waits for the module (velmo_stop, velmo_pause,
 * velmo_surface_destroyed); it may send commands (they run after the current one).
 *
 * Surfaces: velmo_set_surface takes the host's window (an ANativeWindow* on Android; on the
 * desktop an X11 Window id, with the display's name or NULL for $DISPLAY); the module draws
 * into it from its next frame. velmo_surface_destroyed returns once the module no longer
 * draws into it. Without a surface the module runs and sends its messages but draws nothing.
 *
 * Touches: velmo_touch(id, phase, x, y) with phase 0 began, 1 moved, 2 stationary, 3 ended,
 * 4 canceled; x, y in surface pixels from the top-left.
 *
 * Results: functions returning int give 0 on success and -1 on failure (the reason is in the
 * module's log, standard error on the desktop, logcat on Android).
 *
 * Thread safety: every function may be called from any thread.
 */
#ifndef VELMO_VELMO_H
#define VELMO_VELMO_H

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__)
#define VELMO_API __attribute__((visibility("default")))
#else
#define VELMO_API
#endif

enum velmo_touch_phase {
    VELMO_TOUCH_BEGAN = 0,
    VELMO_TOUCH_MOVED = 1,
    VELMO_TOUCH_STATIONARY = 2,
    VELMO_TOUCH_ENDED = 3,
    VELMO_TOUCH_CANCELED = 4
};

typedef void (*velmo_message_receiver)(const char* receiver, const char* message, void* user);

/* The module's version, "3.0.6". */
VELMO_API const char* velmo_version(void);

/* Where messages go (NULL: nowhere but the log). Replaces the previous receiver. */
VELMO_API void velmo_set_message_receiver(velmo_message_receiver receive, void* user);

/* Starts the module with its persistent data folder and view size; -1 when it runs already
 * or the size is not positive. */
VELMO_API int velmo_start(const char* data_dir, int width, int height);
VELMO_API void velmo_send_message(const char* object, const char* method, const char* argument);
/* Ends the module's main thread and releases everything; velmo_start may follow. */
VELMO_API void velmo_stop(void);

/* -1 for an unknown window system or a window of 0. */
VELMO_API int velmo_set_surface(void* android_window, unsigned long x11_window, const char* x11_display, int width, int height);
VELMO_API void velmo_surface_changed(int width, int height);
VELMO_API void velmo_surface_destroyed(void);

VELMO_API int velmo_touch(int id, int phase, float x, float y);
VELMO_API void velmo_pause(void);
VELMO_API void velmo_resume(void);
/* The next frame drawn, as PNG; -1 without a surface, while paused, or after 2 s. */
VELMO_API int velmo_screenshot(const char* path);

#ifdef __cplusplus
}
#endif

#endif
