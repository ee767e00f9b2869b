// The text-input box: a caption, a prompt and one edit field that starts
// empty. Shown through a pluggable back end like the message boxes: the
// interface installs one that shows the real dialog on the interface
// thread; without one, a headless back end answers each box itself. While
// a test script runs (silent mode) no box is shown: the prompt goes to the
// automation log and the box answers OK with an empty field.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <vector>

// How an input box ended.
enum class InputBoxEnd { Ok, Cancel, Failed };

class InputBoxBackend {
 public:
  virtual ~InputBoxBackend() = default;
  // Shows the box and waits for it; on Ok `entered` holds the field's text.
  virtual InputBoxEnd Ask(const std::wstring& caption, const std::wstring& prompt, std::wstring& entered) = 0;
};

// Installs the back end used by AppInputBox and returns the previous one;
// null restores the built-in headless one. The back end must outlive its
// installation.
InputBoxBackend* SetInputBoxBackend(InputBoxBackend* backend);
InputBoxBackend& CurrentInputBoxBackend();

// A back end with no display: it records every box and answers OK with an
// empty field, or what `answer` says when that is set.
class HeadlessInputBox : public InputBoxBackend {
 public:
  struct Box {
    std::wstring caption;
    std::wstring prompt;
  };
  using AnswerFunc = std::function<InputBoxEnd(const Box& box, std::wstring& entered)>;

  InputBoxEnd Ask(const std::wstring& caption, const std::wstring& prompt, std::wstring& entered) override;

  void SetAnswer(AnswerFunc answer);
  std::vector<Box> Boxes() const;

 private:
  mutable std::mutex mutex_;
  AnswerFunc answer_;
  std::vector<Box> boxes_;
};

// Shows an input box; `entered` is emptied first and holds the text on Ok.
InputBoxEnd AppInputBox(const std::wstring& caption, const std::wstring& prompt, std::wstring& entered);
