// A small native X11 window for the desktop tests: it carries _NET_WM_PID like Wine's windows
// and records what reaches it. Characters go to OUT.keys (UTF-8, as the window's own keyboard
// map reads each key press), clicks to OUT.clicks ("x y" inside the window, one a line);
// OUT.ready appears once the window is mapped.
// With --keep-focus it takes the input focus and takes it back at once whenever it loses it.
// Usage: login_window OUT [--delay-ms N] [--pid N] [--size WxH] [--keep-focus 1]
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <xkbcommon/xkbcommon.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace {

void append(const std::string& path, const std::string& text) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return;
  if (::write(fd, text.data(), text.size()) < 0) std::perror("write");
  ::close(fd);
}

std::string utf8(std::uint32_t c) {
  char buffer[8] = {};
  const int n = xkb_keysym_to_utf8(c < 0x100 ? c : 0x01000000 | c, buffer, sizeof buffer);
  return n > 1 ? std::string(buffer, static_cast<std::size_t>(n - 1)) : std::string();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const std::string out = argv[1];
  long pid = ::getpid();
  int delay_ms = 0;
  unsigned width = 400, height = 300;
  bool keep_focus = false;
  for (int i = 2; i + 1 < argc; i += 2) {
    if (!std::strcmp(argv[i], "--delay-ms")) delay_ms = std::atoi(argv[i + 1]);
    else if (!std::strcmp(argv[i], "--pid")) pid = std::atol(argv[i + 1]);
    else if (!std::strcmp(argv[i], "--size")) std::sscanf(argv[i + 1], "%ux%u", &width, &height);
    else if (!std::strcmp(argv[i], "--keep-focus")) keep_focus = std::atoi(argv[i + 1]) != 0;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));

  Display* display = XOpenDisplay(nullptr);
  if (!display) return 3;
  // A focus request may race the window manager's own changes; such errors are not fatal here.
  XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  const Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 60, 80, width, height, 0, 0, 0xffffff);
  XStoreName(display, window, "Ventana de prueba");
  const Atom pid_atom = XInternAtom(display, "_NET_WM_PID", False);
  XChangeProperty(display, window, pid_atom, XA_CARDINAL, 32, PropModeReplace, reinterpret_cast<unsigned char*>(&pid), 1);
  XSelectInput(display, window, KeyPressMask | ButtonPressMask | StructureNotifyMask | FocusChangeMask);
  XMapWindow(display, window);
  XFlush(display);

  for (;;) {
    XEvent event;
    XNextEvent(display, &event);
    switch (event.type) {
      case MapNotify:
        if (keep_focus) XSetInputFocus(display, window, RevertToParent, CurrentTime);
        append(out + ".ready", "mapped\n");
        break;
      case FocusOut:
        if (keep_focus && event.xfocus.mode == NotifyNormal) {
          XSetInputFocus(display, window, RevertToParent, CurrentTime);
          XFlush(display);
        }
        break;
      case MappingNotify: XRefreshKeyboardMapping(&event.xmapping); break;
      case KeyPress: {
        // The server's map as it is now, not a copy cached in this process: what the key means
        // on the server when it is pressed is what is tested.
        int per_code = 0;
        KeySym* syms = XGetKeyboardMapping(display, static_cast<KeyCode>(event.xkey.keycode), 1, &per_code);
        KeySym sym = syms && per_code > 0 ? syms[0] : NoSymbol;
        if (syms && (event.xkey.state & ShiftMask)) {
          KeySym lower = NoSymbol, upper = NoSymbol;
          XConvertCase(sym, &lower, &upper);
          sym = per_code > 1 && syms[1] != NoSymbol ? syms[1] : upper;
        }
        if (syms) XFree(syms);
        const std::uint32_t c = xkb_keysym_to_utf32(static_cast<xkb_keysym_t>(sym));
        if (c >= 0x20 && c != 0x7f) append(out + ".keys", utf8(c));
        else if (sym == XK_Return) append(out + ".keys", "\n");
        break;
      }
      case ButtonPress:
        append(out + ".clicks", std::to_string(event.xbutton.x) + " " + std::to_string(event.xbutton.y) + "\n");
        break;
      default: break;
    }
  }
}
