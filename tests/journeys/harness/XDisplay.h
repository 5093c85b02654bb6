#pragma once
// A private X display for one journey: its own Xvfb of the size asked for, a
// coloured desktop (so black windows show), and an X client of ours that moves
// the pointer and presses keys through XTest, looks at windows and takes
// screenshots of the root window.

#include <QColor>
#include <QImage>
#include <QProcess>
#include <QRect>
#include <QRegion>
#include <QSize>
#include <QString>

#include <optional>
#include <vector>

#include <xcb/xcb.h>

namespace zazur::journey {

// The desktop colour behind every window.
inline constexpr QRgb desktopColour = 0xff2f6f8f;

struct XWindowInfo {
  xcb_window_t id = 0;
  QString title;
  QString className;  // WM_CLASS, instance and class joined by "."
  QRect geometry;     // in root coordinates, the client area
  bool viewable = false;
  bool overrideRedirect = false;
};

class XDisplay {
 public:
  explicit XDisplay(QSize size);
  ~XDisplay();
  XDisplay(const XDisplay&) = delete;
  XDisplay& operator=(const XDisplay&) = delete;

  bool available() const { return connection_ != nullptr; }
  const QString& why() const { return why_; }
  QString name() const { return QStringLiteral(":%1").arg(number_); }
  QSize size() const { return size_; }
  QRect rect() const { return QRect(QPoint(0, 0), size_); }
  xcb_connection_t* connection() const { return connection_; }
  xcb_window_t root() const { return root_; }
  xcb_atom_t atom(const char* name) const;

  // The screen as shown (root window with everything on it).
  QImage screenshot(QRect area = {}) const;
  QColor pixel(QPoint p) const;

  // Every window with a title or class, viewable or not.
  std::vector<XWindowInfo> windows() const;
  // The first window whose title is `title` (and viewable when asked).
  std::optional<XWindowInfo> window(const QString& title, bool viewableOnly = true) const;
  // Who owns a selection (0 = nobody).
  xcb_window_t selectionOwner(const char* selection) const;
  // A window property as bytes (empty when absent).
  QByteArray property(xcb_window_t window, const char* name) const;
  std::optional<QPoint> pointer() const;
  // A window's shape (SHAPE extension), in its own coordinates: the bounding
  // region (what of it shows) or the input region (what takes the pointer).
  QRegion shape(xcb_window_t window, bool input = false) const;

  // Input as a device gives it (XTest): the server reports it like a mouse's.
  void moveTo(QPoint p);
  // A warp: the pointer jumps, as remote desktops and automation tools move it.
  void warpTo(QPoint p);
  void press(int button = 1);
  void release(int button = 1);
  void click(QPoint p, int button = 1);
  // Wheel clicks: dy < 0 up, dy > 0 down; dx < 0 left, dx > 0 right.
  void scroll(int dx, int dy);
  // A key by keysym (XK_Return = 0xff0d …), with optional modifier keysyms.
  void key(std::uint32_t keysym, std::vector<std::uint32_t> modifiers = {});
  // Waits until the server has handled everything sent.
  void sync() const;

 private:
  std::uint8_t keycode(std::uint32_t keysym) const;
  void fake(std::uint8_t type, std::uint8_t detail, QPoint p = {});
  void paintDesktop();

  QSize size_;
  QProcess server_;
  int number_ = -1;
  xcb_connection_t* connection_ = nullptr;
  xcb_window_t root_ = 0;
  QString why_;
};

// A second X client holding an active pointer grab (as menus, window moves and
// drags do) for as long as it lives.
class PointerGrab {
 public:
  explicit PointerGrab(const XDisplay& display);
  ~PointerGrab();
  PointerGrab(const PointerGrab&) = delete;
  PointerGrab& operator=(const PointerGrab&) = delete;
  bool held() const { return held_; }

 private:
  xcb_connection_t* c_ = nullptr;
  xcb_window_t window_ = 0;
  bool held_ = false;
};

// A plain window of another client, in one colour, that counts the button
// presses it gets: what lies beneath our windows, to see that clicks pass
// through them and that they leave it visible.
class ProbeWindow {
 public:
  ProbeWindow(const XDisplay& display, QRect geometry, QRgb colour, const QString& title = QStringLiteral("Sonda"));
  ~ProbeWindow();
  ProbeWindow(const ProbeWindow&) = delete;
  ProbeWindow& operator=(const ProbeWindow&) = delete;
  xcb_window_t id() const { return window_; }
  // Button presses received so far (reads what has arrived).
  int presses();
  // Asks for (or leaves) the full-screen state, as an application does
  // through its window manager.
  void setFullScreen(bool on);
  // Raises it and asks the window manager to make it the active window.
  void activate();

 private:
  void message(xcb_atom_t type, std::uint32_t d0, std::uint32_t d1, std::uint32_t d2 = 0);
  xcb_atom_t atom(const char* name) const;
  xcb_connection_t* c_ = nullptr;
  xcb_window_t root_ = 0;
  xcb_window_t window_ = 0;
  int presses_ = 0;
};

}  // namespace zazur::journey
