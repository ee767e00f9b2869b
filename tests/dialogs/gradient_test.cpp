// The gradient picker: its colour arithmetic, and the dialog driven the
// way a user drives it (fields typed into, sliders moved by keys, spin
// arrows and swatches clicked, palette picks, Enter and the buttons).
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <climits>
#include <functional>
#include <memory>
#include <string>

#include "controls/colourmath.h"
#include "dialogs/gradient/dlgselectgradient.h"
#include "dialogs/gradient/gradientcolour.h"
#include "support/screenshot.h"
#include "ui/uitest.h"

namespace {

using bvdlg::DlgSelectGradient;
using bvui::gdi::COLORREF;
using bvui::gdi::RGB;
namespace gradid = bvdlg::gradid;
// Channel numbers in the order of the dialog's fields, sliders and spins. They serve as offsets
// from kRedField and as loop bounds, so red, green and blue must stay 0 to 2, with the other three
// right after them.
enum { kR, kG, kB, kH, kS, kV };

// ---- The arithmetic ------------------------------------------------------------------------

TEST(GradientColour, HueSaturationBrightnessToRgb) {
  // Greys cut the fraction off: half brightness is 127.5 and gives 127. The row with hue 30 rounds
  // instead, and its blue of 127.5 gives 128. A hue of 400 yields the red of 360 and does not wrap
  // round to 40.
  struct Case {
    int h, s, b;
    COLORREF rgb;
  } cases[] = {
      {0, 100, 100, RGB(255, 0, 0)},     {60, 100, 100, RGB(255, 255, 0)},  {120, 100, 100, RGB(0, 255, 0)},
      {180, 100, 50, RGB(0, 128, 127)},  {240, 100, 100, RGB(0, 0, 255)},   {300, 100, 100, RGB(255, 0, 255)},
      {359, 100, 100, RGB(255, 0, 4)},   {360, 100, 100, RGB(255, 0, 0)},   // 360 counts as 0
      {400, 100, 100, RGB(255, 0, 0)},   {30, 50, 100, RGB(255, 191, 128)},  // halves away from zero
      {0, 0, 50, RGB(127, 127, 127)},    {200, 0, 50, RGB(127, 127, 127)},  // grey whatever the hue
      {90, 0, 1, RGB(2, 2, 2)},          {0, 0, 100, RGB(255, 255, 255)},   {0, 0, 0, RGB(0, 0, 0)},
      {0, 0, 200, RGB(254, 254, 254)},   {0, 0, -1, RGB(254, 254, 254)},    // low 8 bits of 510 and -2
  };
  for (const Case& c : cases)
    EXPECT_EQ(bvdlg::ColourFromHsb(c.h, c.s, c.b), c.rgb) << c.h << " " << c.s << " " << c.b;
  // Numbers at the ends of 32 bits give some colour, never a fault.
  for (int n : {INT_MAX, INT_MIN, -1, 1000})
    EXPECT_EQ(bvdlg::ColourFromHsb(n, n, n) >> 24, 0u) << n;
}

TEST(GradientColour, DerivedSecondColourAndChannels) {
  // The second colour adds 100 to each channel and stops at 255, so 200, 50, 155 becomes 255, 150,
  // 255.
  EXPECT_EQ(bvdlg::DerivedSecondColour(RGB(200, 50, 155)), RGB(255, 150, 255));
  EXPECT_EQ(bvdlg::DerivedSecondColour(RGB(0, 0, 0)), RGB(100, 100, 100));
  EXPECT_EQ(bvdlg::DerivedSecondColour(RGB(155, 156, 255)), RGB(255, 255, 255));
  // A channel keeps the low 8 bits of the number and is not clamped: 300 - 256 = 44, and -1
  // becomes 255.
  EXPECT_EQ(bvdlg::WithChannel(RGB(1, 2, 3), bvdlg::kChannelRed, 300), RGB(44, 2, 3));
  EXPECT_EQ(bvdlg::WithChannel(RGB(1, 2, 3), bvdlg::kChannelGreen, -1), RGB(1, 255, 3));
  EXPECT_EQ(bvdlg::WithChannel(RGB(1, 2, 3), bvdlg::kChannelBlue, 9), RGB(1, 2, 9));
  EXPECT_EQ(bvdlg::ChannelOf(RGB(1, 2, 3), bvdlg::kChannelBlue), 3);
}

TEST(GradientColour, FieldNumbers) {
  // Leading spaces and a sign are accepted, and reading ends at the first other character. Text
  // without a number counts as 0, and a number too large for 32 bits stops at the nearest limit.
  struct Case {
    const wchar_t* text;
    int32_t number;
  } cases[] = {
      {L"300", 300},           {L"-1", -1},           {L"  +12abc", 12},        {L"", 0},
      {L"abc", 0},             {L"7 8", 7},           {L"2147483647", INT_MAX}, {L"-2147483648", INT_MIN},
      {L"99999999999", INT_MAX}, {L"-99999999999", INT_MIN}, {L"2147483648", INT_MAX},
  };
  for (const Case& c : cases) EXPECT_EQ(bvdlg::ReadFieldNumber(c.text), c.number) << std::wstring(c.text).size();
}

// ---- The dialog ------------------------------------------------------------------------------

class GradientDialogTest : public uitest::UiTest {
 protected:
  // The result when the timer in Run had to close the dialog. A test that expects 1 or 2 then
  // fails instead of hanging.
  static constexpr intptr_t kLeftOpen = -99;

  // Runs `dialog` modally, doing `user` once it shows; the result.
  static intptr_t Run(DlgSelectGradient& dialog, const std::function<void(DlgSelectGradient&)>& user) {
    // The timer can fire after Run has returned and the dialog is gone. Its lambda holds a share
    // of this flag, so it can still read it then and leave the dangling dialog reference alone.
    const auto running = std::make_shared<bool>(true);
    uitest::Later([&, running] {
      ASSERT_TRUE(dialog.IsWindow());
      QTimer::singleShot(5000, [&dialog, running] {
        if (*running) dialog.EndDialog(kLeftOpen);
      });
      // The callback moves the focus and reads visibility, so it must not start before the window
      // is on screen.
      uitest::RunUntil([&] { return dialog.IsWindowVisible(); }, 2000);
      user(dialog);
    }, 20);
    const intptr_t result = dialog.DoModal();
    *running = false;
    return result;
  }

  static bvui::ControlWindow& Item(DlgSelectGradient& dialog, uint32_t id) {
    bvui::ControlWindow* control = dialog.Control(id);
    EXPECT_NE(control, nullptr) << id;
    return *control;
  }
  static void Focus(bvui::Window& window) {
    window.SetFocus();
    // The focus may arrive only after the event loop has run, so this waits for it for up to two
    // seconds.
    EXPECT_TRUE(uitest::RunUntil([&] { return window.HasFocus(); }, 2000)) << window.GetDlgCtrlID();
  }
  // What typing into a field does: the field has the focus and its text
  // changes.
  static void Type(DlgSelectGradient& dialog, int channel, const std::wstring& text) {
    // The six field ids follow one another from kRedField in channel order, which lets a channel
    // number select the field.
    bvui::ControlWindow& field = Item(dialog, gradid::kRedField + channel);
    Focus(field);
    field.SetText(text);
  }
  static std::wstring Field(DlgSelectGradient& dialog, int channel) {
    return Item(dialog, gradid::kRedField + channel).GetText();
  }
  // sendEvent delivers at once and does not take ownership, so the events can live on the stack
  // and their effect can be checked on return. The key goes to the given widget, whichever one has
  // the focus.
  static void Key(QWidget* widget, int key) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(widget, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
    QApplication::sendEvent(widget, &release);
  }
  // The point is relative to the window, and the screen position is derived from it. The press
  // reports the left button as held and the release reports none, as Qt does for a real click.
  static void ClickAt(bvui::Window& window, QPoint at) {
    QWidget* w = window.Widget();
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(at), QPointF(w->mapToGlobal(at)), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(at), QPointF(w->mapToGlobal(at)), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(w, &release);
  }
  // Sends the dialog the palette's message directly, so a pick of any colour can be tested without
  // finding its cell.
  static void Palette(DlgSelectGradient& dialog, WPARAM colour) {
    dialog.SendMessage(bvctl::kHexColourMessage, colour, 0);
  }
  static void ExpectShows(DlgSelectGradient& dialog, COLORREF colour) {
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(dialog.Slider(i).GetPos(), bvdlg::ChannelOf(colour, i)) << i;
      EXPECT_EQ(dialog.Spin(i).GetPos(), bvdlg::ChannelOf(colour, i)) << i;
    }
    // Hue, saturation and brightness are compared between slider and spin and not with the colour,
    // because several settings give one colour: hue 0 and hue 360 are both red.
    for (int i = kH; i <= kV; ++i) EXPECT_EQ(dialog.Spin(i).GetPos(), dialog.Slider(i).GetPos()) << i;
  }
};

TEST_F(GradientDialogTest, OpensWithTheStartColoursOrItsOwn) {
  struct Case {
    const char* name;
    // Plays the part of the calling code, which fills in the dialog's public fields before it is
    // shown.
    std::function<void(DlgSelectGradient&)> host;
    COLORREF first, second;
    bool automatic, extra_shown;
  } cases[] = {
      {"nothing set", [](DlgSelectGradient&) {}, bvdlg::kDefaultFirstColour,
       bvdlg::DerivedSecondColour(bvdlg::kDefaultFirstColour), true, true},
      {"two colours of the host",
       [](DlgSelectGradient& d) {
         d.startFirstColour = RGB(200, 50, 155);
         d.startSecondColour = RGB(1, 2, 3);
         d.automatic = 0;
         d.hideExtraButton = 1;
       },
       RGB(200, 50, 155), RGB(1, 2, 3), false, false},
      {"the second derived by the switch",
       [](DlgSelectGradient& d) {
         // The switch wins over the second colour given here: RGB(1, 2, 3) is ignored and the
         // derived RGB(255, 150, 255) is expected.
         d.startFirstColour = RGB(200, 50, 155);
         d.startSecondColour = RGB(1, 2, 3);
         d.automatic = 1;
       },
       RGB(200, 50, 155), RGB(255, 150, 255), true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DlgSelectGradient dialog;
    dialog.left = -1;
    dialog.top = -1;
    c.host(dialog);
    const intptr_t result = Run(dialog, [&](DlgSelectGradient& d) {
      EXPECT_EQ(d.FirstColour(), c.first);
      EXPECT_EQ(d.SecondColour(), c.second);
      EXPECT_TRUE(d.FirstSelected());
      EXPECT_TRUE(d.FirstButton().IsSelected());
      EXPECT_FALSE(d.SecondButton().IsSelected());
      EXPECT_EQ(Item(d, gradid::kAutomatic).GetCheck(), c.automatic);
      // While the second colour is derived it cannot be chosen for editing, so its swatch is
      // disabled.
      EXPECT_EQ(d.SecondButton().IsWindowEnabled(), !c.automatic);
      EXPECT_EQ(Item(d, gradid::kExtra).IsWindowVisible(), c.extra_shown);
      COLORREF from = 0, to = 0;
      // The preview runs from the second colour to the first, the reverse of the order in which
      // the dialog names them.
      d.Preview().GetColours(from, to);
      EXPECT_EQ(from, c.second);
      EXPECT_EQ(to, c.first);
      EXPECT_EQ(d.Preview().GetAngle(), 90.0f);
      ExpectShows(d, c.first);
      EXPECT_EQ(d.Palette().GetSelection(), bvctl::HexFindColour(c.first));
      for (int i = 0; i < 3; ++i) EXPECT_EQ(Field(d, i), std::to_wstring(bvdlg::ChannelOf(c.first, i)));
      for (int i = kH; i <= kV; ++i) EXPECT_EQ(Field(d, i), std::to_wstring(d.Slider(i).GetPos()));
      // The hue range includes 360 although that is the same colour as 0. Saturation runs to 100
      // and the colour channels to 255.
      EXPECT_EQ(d.Slider(kH).GetRangeMax(), 360);
      EXPECT_EQ(d.Spin(kS).GetRangeMax(), 100);
      EXPECT_EQ(d.Spin(kR).GetRangeMax(), 255);
      d.EndDialog(2);
    });
    EXPECT_EQ(result, 2);
  }
  // The default teal is a colour of the palette, 180 degrees, full
  // saturation, half brightness.
  DlgSelectGradient dialog;
  Run(dialog, [](DlgSelectGradient& d) {
    EXPECT_GE(d.Palette().GetSelection(), 0);
    EXPECT_EQ(Field(d, kH), L"180");
    EXPECT_EQ(Field(d, kS), L"100");
    EXPECT_EQ(Field(d, kV), L"50");
    d.EndDialog(2);
  });
}

TEST_F(GradientDialogTest, OpensWhereTheHostSays) {
  DlgSelectGradient dialog;
  dialog.left = 40;
  dialog.top = 60;
  Run(dialog, [](DlgSelectGradient& d) {
    const RECT place = d.GetWindowRect();
    EXPECT_EQ(place.left, 40);
    EXPECT_EQ(place.top, 60);
    d.EndDialog(2);
  });
}

TEST_F(GradientDialogTest, TypedNumbersChangeTheCurrentColour) {
  struct Case {
    // The hue, saturation and brightness rows start from pure blue, which is 240, 100, 100.
    // Changing one number then gives a plain result: brightness 40 makes the blue 255 * 40 / 100 =
    // 102.
    COLORREF start;
    int channel;
    const wchar_t* text;
    COLORREF colour;
  } cases[] = {
      {RGB(10, 20, 30), kR, L"300", RGB(44, 20, 30)},  // 300 modulo 256
      {RGB(10, 20, 30), kR, L"-1", RGB(255, 20, 30)},
      {RGB(10, 20, 30), kG, L" 7x", RGB(10, 7, 30)},
      {RGB(10, 20, 30), kB, L"", RGB(10, 20, 0)},
      {RGB(0, 0, 255), kH, L"360", RGB(255, 0, 0)},  // 360 is hue 0
      {RGB(0, 0, 255), kH, L"120", RGB(0, 255, 0)},
      {RGB(0, 0, 255), kS, L"0", RGB(255, 255, 255)},
      {RGB(0, 0, 255), kV, L"40", RGB(0, 0, 102)},
      {RGB(0, 0, 255), kV, L"99999999999", RGB(0, 0, 0)},  // some colour, no fault
  };
  DlgSelectGradient dialog;
  Run(dialog, [&](DlgSelectGradient& d) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << c.channel << " " << std::wstring(c.text).size());
      // Takes the focus off the field that the previous row typed into, so that each row starts
      // from the same state.
      Focus(d.Palette());
      Palette(d, c.start);
      // A failed ASSERT leaves this lambda before its EndDialog, and the timer in Run then closes
      // the dialog.
      ASSERT_EQ(d.FirstColour(), c.start);
      Type(d, c.channel, c.text);
      // This picks out the row with the oversized brightness. Its colour is not compared. The
      // check is that the slider stops at its maximum of 100.
      if (c.channel == kV && std::wstring(c.text).size() > 5) {
        EXPECT_EQ(d.Slider(kV).GetPos(), 100);
        continue;
      }
      EXPECT_EQ(d.FirstColour(), c.colour);
      EXPECT_EQ(d.SecondColour(), bvdlg::DerivedSecondColour(c.colour));
      // The guard has to be back at 0 once a change has been handled.
      EXPECT_EQ(d.editGuard, 0);
      ExpectShows(d, c.colour);
      EXPECT_EQ(d.Palette().GetSelection(), bvctl::HexFindColour(c.colour));
      // The field keeps what was typed.
      EXPECT_EQ(Field(d, c.channel), c.text);
    }
    d.EndDialog(2);
  });
}

TEST_F(GradientDialogTest, EnterClosesOnlyFromTheOkButton) {
  struct Case {
    const char* focus;
    // The lambdas state their return type because a deduced one would drop the reference and
    // return the window by value.
    std::function<bvui::Window&(DlgSelectGradient&)> target;
  } cases[] = {
      {"a slider", [](DlgSelectGradient& d) -> bvui::Window& { return d.Slider(kH); }},
      {"a swatch", [](DlgSelectGradient& d) -> bvui::Window& { return d.FirstButton(); }},
      {"a field", [](DlgSelectGradient& d) -> bvui::Window& { return Item(d, gradid::kRedField); }},
      {"the palette", [](DlgSelectGradient& d) -> bvui::Window& { return d.Palette(); }},
  };
  DlgSelectGradient dialog;
  const intptr_t result = Run(dialog, [&](DlgSelectGradient& d) {
    const COLORREF first = d.FirstColour();
    for (const Case& c : cases) {
      SCOPED_TRACE(c.focus);
      Focus(c.target(d));
      // The key goes to the dialog itself, with the focus on the control under test. The dialog
      // must stay open and the colour unchanged.
      Key(d.Widget(), Qt::Key_Return);
      EXPECT_TRUE(d.IsModalRunning());
      EXPECT_EQ(d.FirstColour(), first);
    }
    // A change of a field while the OK button has the focus does not close
    // the dialog either.
    Focus(Item(d, 1));
    Item(d, gradid::kRedField).SetText(L"9");
    Palette(d, RGB(1, 2, 3));
    EXPECT_TRUE(d.IsModalRunning());
    // Enter on the OK button's own widget ends the dialog with result 1, so this callback needs no
    // EndDialog.
    Key(Item(d, 1).Widget(), Qt::Key_Return);
  });
  EXPECT_EQ(result, 1);
  // The colours remain readable after the dialog has closed, and the last pick counts, not the 9
  // typed before it.
  EXPECT_EQ(dialog.FirstColour(), RGB(1, 2, 3));
}

TEST_F(GradientDialogTest, SwatchesSwitchAndPalette) {
  DlgSelectGradient dialog;
  dialog.startFirstColour = RGB(10, 20, 30);
  Run(dialog, [](DlgSelectGradient& d) {
    // A palette pick edits the first colour and the second follows it.
    Palette(d, RGB(0xFF, 0, 0));
    EXPECT_EQ(d.FirstColour(), RGB(255, 0, 0));
    // Derived again from the new first colour: 255 stays at the limit and both zeros become 100.
    EXPECT_EQ(d.SecondColour(), RGB(255, 100, 100));
    EXPECT_EQ(Field(d, kR), L"255");
    EXPECT_EQ(Field(d, kG), L"0");
    EXPECT_EQ(Field(d, kH), L"0");
    EXPECT_EQ(Field(d, kS), L"100");
    // No colour: nothing changes.
    Palette(d, static_cast<WPARAM>(-1));
    // Both forms of "no colour" must be ignored. Where WPARAM is 64 bits wide, -1 fills all of
    // them while this value fills the low 32, so they are different numbers.
    Palette(d, 0xFFFFFFFFu);
    EXPECT_EQ(d.FirstColour(), RGB(255, 0, 0));
    EXPECT_EQ(Field(d, kR), L"255");

    // The switch off: the second swatch can be chosen and edited alone.
    qobject_cast<QAbstractButton*>(Item(d, gradid::kAutomatic).Widget())->click();
    // The click is handled before it returns, so the new state can be checked at once.
    EXPECT_EQ(d.automatic, 0);
    ASSERT_TRUE(d.SecondButton().IsWindowEnabled());
    d.SecondButton().Click();
    EXPECT_FALSE(d.FirstSelected());
    EXPECT_TRUE(d.SecondButton().IsSelected());
    EXPECT_FALSE(d.FirstButton().IsSelected());
    // Choosing a swatch loads its colour into the controls. The second colour still has its last
    // derived value, 255, 100, 100, because turning the switch off did not change it.
    EXPECT_EQ(Field(d, kR), L"255");
    EXPECT_EQ(Field(d, kG), L"100");
    Palette(d, RGB(0, 0, 0x80));
    EXPECT_EQ(d.SecondColour(), RGB(0, 0, 0x80));
    // With the switch off an edit touches the selected colour alone, so the first one stays red
    // here and after the typed green below.
    EXPECT_EQ(d.FirstColour(), RGB(255, 0, 0));
    Type(d, kG, L"64");
    EXPECT_EQ(d.SecondColour(), RGB(0, 64, 0x80));
    EXPECT_EQ(d.FirstColour(), RGB(255, 0, 0));
    COLORREF from = 0, to = 0;
    d.Preview().GetColours(from, to);
    EXPECT_EQ(from, RGB(0, 64, 0x80));
    EXPECT_EQ(to, RGB(255, 0, 0));
    // Back to the first swatch: the controls show its colour.
    d.FirstButton().Click();
    EXPECT_TRUE(d.FirstSelected());
    EXPECT_EQ(Field(d, kG), L"0");
    EXPECT_EQ(d.Slider(kR).GetPos(), 255);

    // The switch on again: the second follows the first and the first is
    // selected.
    d.SecondButton().Click();
    qobject_cast<QAbstractButton*>(Item(d, gradid::kAutomatic).Widget())->click();
    EXPECT_EQ(d.automatic, 1);
    EXPECT_FALSE(d.SecondButton().IsWindowEnabled());
    EXPECT_TRUE(d.FirstSelected());
    EXPECT_FALSE(d.SecondButton().IsSelected());
    // Turning the switch on discards the colour edited by hand, RGB(0, 64, 0x80), and derives the
    // second one from the first again.
    EXPECT_EQ(d.SecondColour(), RGB(255, 100, 100));
    d.Preview().GetColours(from, to);
    EXPECT_EQ(from, RGB(255, 100, 100));
    d.EndDialog(2);
  });
}

TEST_F(GradientDialogTest, SlidersAndSpinsMoveTheColour) {
  DlgSelectGradient dialog;
  dialog.startFirstColour = RGB(10, 20, 30);
  Run(dialog, [](DlgSelectGradient& d) {
    // The arrow keys move the red slider by one.
    Focus(d.Slider(kR));
    Key(d.Slider(kR).Widget(), Qt::Key_Right);
    EXPECT_EQ(d.FirstColour(), RGB(11, 20, 30));
    ExpectShows(d, RGB(11, 20, 30));
    // The End key takes the slider to its maximum, which is 255 for blue, in one step.
    Focus(d.Slider(kB));
    Key(d.Slider(kB).Widget(), Qt::Key_End);
    EXPECT_EQ(d.FirstColour(), RGB(11, 20, 255));

    // Hue, saturation and brightness sliders make the colour from the three.
    Palette(d, RGB(0, 0, 255));
    Focus(d.Slider(kH));
    Key(d.Slider(kH).Widget(), Qt::Key_End);
    // The slider stays at 360 although the colour is that of hue 0. Working the position out again
    // from the resulting red would make it jump to the other end.
    EXPECT_EQ(d.Slider(kH).GetPos(), 360);
    EXPECT_EQ(d.FirstColour(), RGB(255, 0, 0));
    EXPECT_EQ(d.Spin(kH).GetPos(), 360);
    ExpectShows(d, RGB(255, 0, 0));
    Focus(d.Slider(kV));
    // Home sets the brightness to 0, which gives black whatever the hue and saturation, and the
    // derived colour becomes 100 in each channel.
    Key(d.Slider(kV).Widget(), Qt::Key_Home);
    EXPECT_EQ(d.FirstColour(), RGB(0, 0, 0));
    EXPECT_EQ(d.SecondColour(), RGB(100, 100, 100));
    EXPECT_EQ(d.Spin(kV).GetPos(), 0);

    // The spin arrows step the number their field shows.
    Palette(d, RGB(10, 20, 30));
    bvdlg::SpinButton& red = d.Spin(kR);
    const RECT client = red.GetClientRect();
    // Two pixels from the top falls on the up arrow and two from the bottom on the down arrow,
    // which the clicks below use.
    ClickAt(red, QPoint(client.Width() / 2, 2));
    // Clicking an arrow moves the focus to the field that belongs to it.
    EXPECT_TRUE(Item(d, gradid::kRedField).HasFocus());
    EXPECT_EQ(Field(d, kR), L"11");
    EXPECT_EQ(d.FirstColour(), RGB(11, 20, 30));
    ClickAt(red, QPoint(client.Width() / 2, client.Height() - 2));
    ClickAt(red, QPoint(client.Width() / 2, client.Height() - 2));
    // Two clicks down from 11 give 9, so each click counts as one step.
    EXPECT_EQ(d.FirstColour(), RGB(9, 20, 30));
    // At the end of the range the arrow stays.
    Type(d, kR, L"255");
    ClickAt(red, QPoint(client.Width() / 2, 2));
    EXPECT_EQ(Field(d, kR), L"255");
    EXPECT_EQ(d.FirstColour(), RGB(255, 20, 30));
    // So do the Up and Down keys in the field.
    Key(Item(d, gradid::kRedField).Widget(), Qt::Key_Down);
    EXPECT_EQ(Field(d, kR), L"254");
    EXPECT_EQ(d.FirstColour(), RGB(254, 20, 30));
    Key(Item(d, gradid::kRedField).Widget(), Qt::Key_Up);
    EXPECT_EQ(d.FirstColour(), RGB(255, 20, 30));
    // A hue stepped combines with the saturation and brightness shown.
    Palette(d, RGB(0, 0, 255));
    // The size was measured on the red spin and is used for the hue spin too. Pure blue has hue
    // 240, so one step up gives 241.
    ClickAt(d.Spin(kH), QPoint(client.Width() / 2, 2));
    EXPECT_EQ(Field(d, kH), L"241");
    EXPECT_EQ(d.Slider(kH).GetPos(), 241);
    EXPECT_EQ(d.FirstColour(), bvdlg::ColourFromHsb(241, 100, 100));
    d.EndDialog(2);
  });
}

// Each button closes the dialog with a result of its own, and the caller tells the choices apart
// by that number.
TEST_F(GradientDialogTest, ResultsOfTheButtons) {
  struct Case {
    const char* name;
    uint32_t button;
    intptr_t result;
  } cases[] = {{"OK", 1, 1}, {"Cancel", 2, 2}, {"the extra button", gradid::kExtra, bvdlg::kExtraResult}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DlgSelectGradient dialog;
    const intptr_t result = Run(dialog, [&](DlgSelectGradient& d) {
      Palette(d, RGB(200, 50, 155));
      // A click gives the button the focus first.
      Focus(Item(d, c.button));
      qobject_cast<QAbstractButton*>(Item(d, c.button).Widget())->click();
    });
    EXPECT_EQ(result, c.result);
    // The picked colours stay in the dialog after Cancel and the extra button too. It does not
    // restore the start colours, so a caller has to look at the result before using them.
    EXPECT_EQ(dialog.FirstColour(), RGB(200, 50, 155));
    EXPECT_EQ(dialog.SecondColour(), RGB(255, 150, 255));
  }
}

// The colour command's picker, as the project explorer runs it.
TEST_F(GradientDialogTest, RunnerHandsTheChoiceOrTheDefault) {
  // Only OK hands over the two colours. Cancel and the extra button both give zeros with the
  // automatic flag set, so the runner does not tell them apart.
  struct Case {
    uint32_t button;
    bvshell::GradientChoice choice;
  } cases[] = {{1, {RGB(0, 0, 0x80), RGB(7, 8, 9), false}},
               {2, {0, 0, true}},
               {gradid::kExtra, {0, 0, true}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.button);
    // The runner makes its dialog inside Pick, which blocks, so the steps are queued first and
    // find the dialog as the active modal window. Capturing by reference works because this scope
    // lasts until Pick returns.
    uitest::Later([&] {
      DlgSelectGradient* dialog = nullptr;
      uitest::RunUntil([&] {
        // The cast gives null for a window of another type, and the wait then goes on for up to
        // three seconds.
        dialog = dynamic_cast<DlgSelectGradient*>(bvui::Window::FromWidget(QApplication::activeModalWidget()));
        return dialog && dialog->IsWindowVisible();
      }, 3000);
      ASSERT_NE(dialog, nullptr);
      // The switch has to go off first: while it is on, the second swatch is disabled and its
      // colour is derived.
      qobject_cast<QAbstractButton*>(dialog->Control(gradid::kAutomatic)->Widget())->click();
      dialog->SecondButton().Click();
      // A pick changes the selected swatch's colour, so each pick must follow the click on its
      // swatch.
      Palette(*dialog, RGB(7, 8, 9));
      dialog->FirstButton().Click();
      Palette(*dialog, RGB(0, 0, 0x80));
      Focus(*dialog->Control(c.button));
      qobject_cast<QAbstractButton*>(dialog->Control(c.button)->Widget())->click();
    }, 20);
    bvdlg::GradientPickerRunner runner;
    const bvshell::GradientChoice choice = runner.Pick();
    EXPECT_EQ(choice.first, c.choice.first);
    EXPECT_EQ(choice.second, c.choice.second);
    EXPECT_EQ(choice.automatic, c.choice.automatic);
  }
}

// ---- The picture -------------------------------------------------------------------------------

class GradientPickerScreenshot : public uitest::ScreenTest {};

TEST_F(GradientPickerScreenshot, Dialog) {
  if (IsSkipped()) return;
  DlgSelectGradient dialog;
  dialog.startFirstColour = RGB(0xFF, 0x57, 0x57);
  // With the switch off the picture shows the second colour set here and an enabled second swatch.
  dialog.automatic = 0;
  dialog.startSecondColour = RGB(0x20, 0x40, 0xA0);
  uitest::Later([&] {
    QWidget* box = dialog.Widget();
    // The window has to be exposed before it is grabbed, or the picture could be taken before
    // anything is painted.
    uitest::Exposed(box);
    shottest::Compare(shottest::Grab(box), "dialogs", "gradient");
    // Ends the modal loop, so that DoModal below returns and the test finishes.
    dialog.EndDialog(2);
  }, 50);
  dialog.DoModal();
}

}  // namespace
