// The message-box wrapper through which the whole program shows its
// message boxes.
//
// AppMessageBox stays silent while a test script runs (it writes the text to
// the automation log and answers with a fixed button) and hides the
// background-task progress window while a box is up. The box itself is shown
// by a pluggable back end: the shell installs one that draws real boxes;
// without one, a headless back end answers each box with its default button.
//
// Boxes are shown by the interface thread. A box asked for on another thread
// goes through InterfaceThreadMessageBox, which queues it for the interface
// thread and waits for the answer.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "platform/sys/msgbox.h"

// Shows one message box and returns the id of the pressed button (IDOK,
// IDYES ...). `help_id` is the help context (-1: none given).
class MessageBoxBackend {
 public:
  virtual ~MessageBoxBackend() = default;
  virtual int Show(const std::wstring& text, uint32_t type, int help_id) = 0;
  // The same with a caption of the asker's own in place of the program's
  // name; a back end without captions shows the box as Show does.
  virtual int ShowCaptioned(const std::wstring& text, const std::wstring& /*caption*/, uint32_t type, int help_id) {
    return Show(text, type, help_id);
  }
};

// Installs the back end used by AppMessageBox and returns the previous one.
// Null restores the built-in headless back end. The back end must outlive its
// installation.
MessageBoxBackend* SetMessageBoxBackend(MessageBoxBackend* backend);
MessageBoxBackend& CurrentMessageBoxBackend();

// The button a box of `type` answers with when nobody presses one: its
// default button (MB_DEFBUTTON1 to 4 within the button set; a default beyond
// the set's buttons falls back to the first).
int DefaultButtonOf(uint32_t type);

// A back end with no display. It records every box and answers with the
// box's default button, or with what `answer` returns when that is set.
class HeadlessMessageBox : public MessageBoxBackend {
 public:
  struct Box {
    std::wstring text;
    uint32_t type;
    int help_id;
    std::wstring caption;  // empty: the program's name
  };
  using AnswerFunc = std::function<int(const std::wstring& text, uint32_t type)>;

  int Show(const std::wstring& text, uint32_t type, int help_id) override;
  int ShowCaptioned(const std::wstring& text, const std::wstring& caption, uint32_t type, int help_id) override;

  void SetAnswer(AnswerFunc answer);
  std::vector<Box> Boxes() const;
  void Clear();

 private:
  mutable std::mutex mutex_;
  AnswerFunc answer_;
  std::vector<Box> boxes_;
};

// Shows boxes on the interface thread. On the interface thread itself a box
// goes straight to the inner back end; any other thread queues it, calls the
// wake function (so that the interface thread's event loop can call Pump) and
// waits until the interface thread has shown it.
class InterfaceThreadMessageBox : public MessageBoxBackend {
 public:
  using WakeFunc = std::function<void()>;

  InterfaceThreadMessageBox(MessageBoxBackend& inner, uint32_t interface_thread_id, WakeFunc wake = {});
  // Answers boxes still queued with IDCANCEL so that no asking thread hangs.
  ~InterfaceThreadMessageBox() override;

  int Show(const std::wstring& text, uint32_t type, int help_id) override;
  int ShowCaptioned(const std::wstring& text, const std::wstring& caption, uint32_t type, int help_id) override;

  // On the interface thread: shows every queued box in order and hands each
  // answer back. Returns how many were shown.
  size_t Pump();
  size_t Pending() const;

 private:
  struct Request {
    std::wstring text;
    std::wstring caption;
    uint32_t type;
    int help_id;
    int result;
    bool done;
  };

  MessageBoxBackend& inner_;
  const uint32_t interface_thread_;
  WakeFunc wake_;
  mutable std::mutex mutex_;
  std::condition_variable answered_;
  std::deque<Request*> queue_;
  int waiters_ = 0;
  bool closing_ = false;
};

// Shows a message box and returns the pressed button's id.
int AppMessageBox(const std::wstring& text, uint32_t type = MB_OK, int help_id = 0);
// The same with a caption of its own (empty: the program's name).
int AppMessageBoxCaptioned(const std::wstring& text, const std::wstring& caption, uint32_t type);
// The same for an interface text given by its id (uiseam/texts.h; help id -1).
int AppMessageBoxId(uint32_t string_id, uint32_t type = MB_OK);
