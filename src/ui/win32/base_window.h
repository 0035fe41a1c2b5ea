// A top-level window whose messages go to a C++ object: the window procedure finds the
// object through the window's user data, tied to it by the first message.
#pragma once

#include <windows.h>

namespace qv::ui::win32 {

// Derived (as `class Derived : public BaseWindow<Derived>`) gets its window's messages in
// `LRESULT HandleMessage(UINT message, WPARAM wparam, LPARAM lparam)`, from WM_NCCREATE to
// WM_NCDESTROY. The object must outlive its window.
template <class Derived>
class BaseWindow {
 public:
  // Returns the window, null before Create and once it is destroyed.
  HWND hwnd() const { return hwnd_; }

 protected:
  BaseWindow() = default;
  ~BaseWindow() = default;
  BaseWindow(const BaseWindow&) = delete;
  BaseWindow& operator=(const BaseWindow&) = delete;

  // Registers the window class `wc` (with this procedure) unless it is registered already,
  // then creates a window of it with `style` at the default place and size. Returns the
  // window, null if Windows refuses.
  HWND Create(WNDCLASSEXW wc, DWORD style) {
    WNDCLASSEXW known{};
    known.cbSize = sizeof known;
    if (!::GetClassInfoExW(wc.hInstance, wc.lpszClassName, &known)) {
      wc.cbSize = sizeof wc;
      wc.lpfnWndProc = WindowProc;
      if (!::RegisterClassExW(&wc)) return nullptr;
    }
    return ::CreateWindowExW(0, wc.lpszClassName, L"", style, CW_USEDEFAULT, CW_USEDEFAULT,
                             CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, wc.hInstance,
                             static_cast<Derived*>(this));
  }

  // What the window does with a message its object leaves alone.
  LRESULT Default(UINT message, WPARAM wparam, LPARAM lparam) {
    return ::DefWindowProcW(hwnd_, message, wparam, lparam);
  }

 private:
  static LRESULT CALLBACK WindowProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    Derived* self;
    if (message == WM_NCCREATE) {
      // The first message that carries the creation parameters: the object's address.
      self = static_cast<Derived*>(reinterpret_cast<const CREATESTRUCTW*>(lparam)->lpCreateParams);
      ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
      self->hwnd_ = hwnd;
    } else {
      self = reinterpret_cast<Derived*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    }
    if (self == nullptr) return ::DefWindowProcW(hwnd, message, wparam, lparam);
    const LRESULT result = self->HandleMessage(message, wparam, lparam);
    if (message == WM_NCDESTROY) {
      // The last message: the object is free of the window from here on.
      ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
      self->hwnd_ = nullptr;
    }
    return result;
  }

  HWND hwnd_ = nullptr;
};

}  // namespace qv::ui::win32
