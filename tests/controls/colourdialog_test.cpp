// The colour dialog: its colour arithmetic, its pages' controls following
// the colour both ways, the no-colour button and hatched preview, OK and
// Cancel passed to the host, and picking a colour from the screen.
#include "controls/colourdialog.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include "controltest.h"
#include "ui/uitest.h"

namespace {

using namespace bvctl;
using bvui::gdi::RGB;

// ---- Arithmetic ------------------------------------------------------------------------

TEST(ColourDialogMath, HsvBothWays) {
  struct Case {
    COLORREF colour;
    Hsv hsv;
  } cases[] = {
      {RGB(255, 0, 0), {0, 100, 100}},     {RGB(0, 255, 0), {120, 100, 100}},  {RGB(0, 0, 255), {240, 100, 100}},
      {RGB(255, 255, 0), {60, 100, 100}},  {RGB(255, 0, 255), {300, 100, 100}}, {RGB(0, 0, 0), {0, 0, 0}},
      {RGB(255, 255, 255), {0, 0, 100}},   {RGB(0, 128, 128), {180, 100, 50}},
  };
  // Both directions are checked because percentages lose precision: 128 / 255 is 50.2 and is
  // stored as 50, and 50 percent of 255 is 127.5, which must round up to give 128 again.
  for (const Case& c : cases) {
    EXPECT_EQ(ToHsv(c.colour), c.hsv) << std::hex << c.colour;
    EXPECT_EQ(FromHsv(c.hsv), c.colour) << std::hex << c.colour;
  }
  // A grey has no hue of its own: it keeps the one it is given.
  EXPECT_EQ(ToHsv(RGB(128, 128, 128), 200).hue, 200);
  // Hue 360 is hue 0.
  EXPECT_EQ(FromHsv({360, 100, 100}), RGB(255, 0, 0));
}

// The channel's value is in its own units, 0 to 255 for red, green and blue, degrees for hue and
// percent for the other two. Values outside are clamped, so 999 gives 255 and -5 gives 0.
TEST(ColourDialogMath, OneChannelChanges) {
  struct Case {
    COLORREF colour;
    int channel, value;
    COLORREF expected;
  } cases[] = {
      {RGB(10, 20, 30), kRed, 200, RGB(200, 20, 30)},
      {RGB(10, 20, 30), kGreen, 0, RGB(10, 0, 30)},
      {RGB(10, 20, 30), kBlue, 255, RGB(10, 20, 255)},
      {RGB(10, 20, 30), kRed, 999, RGB(255, 20, 30)},  // clamped to the channel's range
      {RGB(10, 20, 30), kBlue, -5, RGB(10, 20, 0)},
      {RGB(255, 0, 0), kHue, 120, RGB(0, 255, 0)},
      {RGB(255, 0, 0), kSaturation, 0, RGB(255, 255, 255)},
      {RGB(255, 0, 0), kBrightness, 50, RGB(128, 0, 0)},
      {kNoColour, kRed, 255, RGB(255, 0, 0)},  // no colour starts from black
  };
  for (const Case& c : cases) {
    // kNoColour is a marker and not a colour to convert, so black stands in for it here, as
    // WithChannel is expected to do.
    Hsv hsv = ToHsv(c.colour == kNoColour ? 0 : c.colour);
    EXPECT_EQ(WithChannel(c.colour, hsv, c.channel, c.value), c.expected) << c.channel << " " << c.value;
  }
  // Brightness down to black and up again keeps the hue and saturation.
  Hsv hsv = ToHsv(RGB(0, 0, 255));
  // Black by itself has no hue or saturation. The blue can only come back because hsv still holds
  // hue 240 and saturation 100 after this call, so the same object must go into both.
  EXPECT_EQ(WithChannel(RGB(0, 0, 255), hsv, kBrightness, 0), RGB(0, 0, 0));
  EXPECT_EQ(WithChannel(RGB(0, 0, 0), hsv, kBrightness, 100), RGB(0, 0, 255));
}

// Text is written with the hash and capitals. Reading is looser about the hash, the case and
// surrounding spaces, but wants exactly six hex digits, so a half-typed value gives nullopt and
// not a wrong colour.
TEST(ColourDialogMath, HexText) {
  EXPECT_EQ(HexText(RGB(0x12, 0xAB, 0x0F)), L"#12AB0F");
  struct Case {
    const wchar_t* text;
    std::optional<COLORREF> colour;
  } cases[] = {
      {L"#12AB0F", RGB(0x12, 0xAB, 0x0F)}, {L"12ab0f", RGB(0x12, 0xAB, 0x0F)}, {L"  #FFFFFF ", RGB(255, 255, 255)},
      {L"#12AB0", std::nullopt},           {L"#12AB0FF", std::nullopt},       {L"#12AG0F", std::nullopt},
      {L"", std::nullopt},                 {L"#", std::nullopt},              {L"##123456", std::nullopt},
      {L"0x1234", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseHexText(c.text), c.colour) << std::string(c.text, c.text + wcslen(c.text));
}

// ---- The dialog in a host ---------------------------------------------------------------

class ColourDialogTest : public uitest::UiTest {
 protected:
  void SetUp() override {
    uitest::UiTest::SetUp();
    ASSERT_TRUE(host_.Create(nullptr, {0, 0, 400, 340}));
    host_.ShowWindow(SW_SHOW);
  }
  void TearDown() override {
    // The dialog is a child of the host and goes first.
    dialog_.DestroyWindow();
    host_.DestroyWindow();
    uitest::UiTest::TearDown();
  }
  // The colours are set before the window exists, so creation has to fill the controls from them.
  void Open(COLORREF colour, bool show_none) {
    dialog_.SetColours(colour, show_none);
    ASSERT_TRUE(dialog_.CreateChild(host_));
  }
  static void ClickButton(bvui::Window& button) {
    QWidget* w = button.Widget();
    ctltest::Click(w, QPoint(w->width() / 2, w->height() / 2));
  }
  std::wstring Text(uint32_t id) { return dialog_.GetDlgItemText(id); }
  // Takes a new picture at each call, so it shows the preview as it is now, at the cost of drawing
  // it again for each pixel asked for.
  QColor PreviewPixel(int x, int y) {
    bvui::Window* preview = dialog_.GetDlgItem(kColourPreviewId);
    return ctltest::Pixel(ctltest::Shot(*preview), x, y);
  }

  ctltest::Parent host_;
  CXColorDialogXP dialog_;
};

// A dialog that has not been opened already answers with defaults: a new colour of silver, a
// current colour of black, and OK and Cancel going to the parent.
TEST_F(ColourDialogTest, NewDialogHoldsSilverUntilColoursAreSet) {
  EXPECT_EQ(dialog_.GetNewColour(), RGB(192, 192, 192));
  EXPECT_EQ(dialog_.GetCurrentColour(), 0u);
  EXPECT_TRUE(dialog_.ForwardsToParent());
  EXPECT_FALSE(dialog_.ShowsNone());
}

// The rows depend on their order. 123456 has hue 60 * (4 - 34 / 68) = 210, and the black row after
// it must still show 210, because black has no hue of its own. Percentages are rounded: 86 / 255
// is 33.7 and shows as 34.
TEST_F(ColourDialogTest, PagesShowTheColour) {
  Open(RGB(0x00, 0x80, 0x80), false);
  EXPECT_EQ(dialog_.GetCurrentColour(), RGB(0x00, 0x80, 0x80));
  EXPECT_EQ(dialog_.GetNewColour(), RGB(0x00, 0x80, 0x80));
  EXPECT_EQ(dialog_.HexPicker().GetSelection(), 0);
  struct Case {
    COLORREF colour;
    // In the order of the edit ids: red, green, blue, hue, saturation, brightness. The text
    // doubles as the expected slider position.
    const wchar_t* channels[6];
    const wchar_t* hex;
    int cell;
  } cases[] = {
      {RGB(255, 0, 0), {L"255", L"0", L"0", L"0", L"100", L"100"}, L"#FF0000", HexFindColour(RGB(255, 0, 0))},
      {RGB(0x12, 0x34, 0x56), {L"18", L"52", L"86", L"210", L"79", L"34"}, L"#123456", -1},
      {RGB(0, 0, 0), {L"0", L"0", L"0", L"210", L"0", L"0"}, L"#000000", kHexBlack},
  };
  for (const Case& c : cases) {
    dialog_.SetNewColour(c.colour);
    SCOPED_TRACE(testing::Message() << std::hex << c.colour);
    for (int ch = 0; ch < 6; ++ch) {
      EXPECT_EQ(Text(kChannelEditId + ch), c.channels[ch]) << ch;
      EXPECT_EQ(dialog_.Slider(ch).GetPos(), std::stoi(c.channels[ch])) << ch;
    }
    EXPECT_EQ(Text(kHexTextId), c.hex);
    EXPECT_EQ(dialog_.HexPicker().GetSelection(), c.cell);
  }
  EXPECT_EQ(dialog_.GetCurrentColour(), RGB(0x00, 0x80, 0x80)) << "the colour opened with stays";
}

TEST_F(ColourDialogTest, TypedValuesAndPickedCellsBecomeTheNewColour) {
  Open(RGB(10, 20, 30), false);
  dialog_.SelectPage(1);
  // Setting the text counts as typing: the new colour, the hex text (200 is C8) and the slider
  // must follow from this one edit.
  dialog_.SetDlgItemText(kChannelEditId + kGreen, L"200");
  EXPECT_EQ(dialog_.GetNewColour(), RGB(10, 200, 30));
  EXPECT_EQ(Text(kHexTextId), L"#0AC81E");
  EXPECT_EQ(dialog_.Slider(kGreen).GetPos(), 200);
  // Half-typed or wrong text changes nothing.
  dialog_.SetDlgItemText(kChannelEditId + kRed, L"");
  dialog_.SetDlgItemText(kHexTextId, L"#12");
  dialog_.SetDlgItemText(kChannelEditId + kBlue, L"3x");
  // An empty field, a short hex text and a number with a letter in it are all refused, so a user
  // can clear a field and type without the colour jumping.
  EXPECT_EQ(dialog_.GetNewColour(), RGB(10, 200, 30));
  dialog_.SetDlgItemText(kHexTextId, L"#FF8000");
  EXPECT_EQ(dialog_.GetNewColour(), RGB(255, 128, 0));
  EXPECT_EQ(Text(kChannelEditId + kRed), L"255");
  EXPECT_EQ(Text(kChannelEditId + kHue), L"30");
  // FF8000 left saturation and brightness at 100, so changing only the hue to 240 gives pure blue.
  dialog_.SetDlgItemText(kChannelEditId + kHue, L"240");
  EXPECT_EQ(dialog_.GetNewColour(), RGB(0, 0, 255));
  // A slider moved by the user.
  ColorSlider& red = dialog_.Slider(kRed);
  red.SetFocus();
  ctltest::Key(red.Widget(), Qt::Key_End);
  // End takes red to 255 and leaves the blue from the step before, which makes magenta.
  EXPECT_EQ(dialog_.GetNewColour(), RGB(255, 0, 255));
  EXPECT_EQ(Text(kChannelEditId + kRed), L"255");
  // A cell of the honeycomb clicked on the first page.
  dialog_.SelectPage(0);
  const HexPoint centre = HexCentre(kHexWhite);
  ctltest::Click(dialog_.HexPicker().Widget(), QPoint(static_cast<int>(centre.x), static_cast<int>(centre.y)));
  EXPECT_EQ(dialog_.GetNewColour(), RGB(255, 255, 255));
  EXPECT_EQ(Text(kChannelEditId + kBrightness), L"100");
  EXPECT_EQ(dialog_.GetCurrentColour(), RGB(10, 20, 30));
}

// The button's place does not depend on whether it is visible, so the layout is checked for both
// settings. The dialog is destroyed in between because Open creates it anew.
TEST_F(ColourDialogTest, NoColourButtonAndHatchedPreview) {
  for (bool show : {false, true}) {
    SCOPED_TRACE(show);
    Open(RGB(0, 0, 255), show);
    const RECT a = dialog_.PagesRect();
    bvui::ControlWindow& none = dialog_.NoneButton();
    EXPECT_EQ(none.GetWindowRect(), (RECT{a.left, a.bottom + 8, a.right, a.bottom + 28}));
    EXPECT_EQ(none.IsWindowVisible(), show);
    // The dialog has room for the button whether it is shown or not.
    EXPECT_GE(dialog_.GetClientRect().bottom, a.bottom + 40);
    EXPECT_EQ(none.GetText(), L"No colour");
    dialog_.DestroyWindow();
  }
  Open(RGB(0, 0, 255), true);
  // The upper part of the preview shows the new colour and the lower part the one opened with;
  // they are equal until one changes.
  EXPECT_EQ(PreviewPixel(30, 10), QColor(0, 0, 255));
  EXPECT_EQ(PreviewPixel(30, 70), QColor(0, 0, 255));
  ClickButton(dialog_.NoneButton());
  QCoreApplication::processEvents();
  EXPECT_EQ(dialog_.GetNewColour(), kNoColour);
  EXPECT_EQ(Text(kHexTextId), L"");
  EXPECT_EQ(dialog_.HexPicker().GetSelection(), -1);
  // The top half hatched (a line through the corner, white beside it), the
  // bottom half still the colour opened with, a dark frame around.
  EXPECT_EQ(PreviewPixel(8, 8), QColor(32, 69, 80));
  EXPECT_EQ(PreviewPixel(9, 8), QColor(255, 255, 255));
  EXPECT_EQ(PreviewPixel(30, 70), QColor(0, 0, 255));
  EXPECT_EQ(PreviewPixel(0, 30), QColor(64, 64, 64));
  // Opened with no colour: both halves hatched.
  dialog_.SetColours(kNoColour, true);
  // The same two points as before, 40 pixels further down, which puts them in the lower half.
  EXPECT_EQ(PreviewPixel(8, 48), QColor(32, 69, 80));
  EXPECT_EQ(PreviewPixel(9, 48), QColor(255, 255, 255));
}

TEST_F(ColourDialogTest, OkAndCancelGoToTheHost) {
  Open(RGB(1, 2, 3), false);
  // These are the standard ids of OK and Cancel.
  for (uint32_t id : {1u, 2u}) {
    host_.received.clear();
    ClickButton(*dialog_.Control(id));
    // The host is polled, not read at once, so the test also holds if the command arrives through
    // the event queue.
    ASSERT_TRUE(uitest::RunUntil([&] { return !host_.Of(WM_COMMAND).empty(); }, 2000));
    EXPECT_EQ(host_.Of(WM_COMMAND)[0].wparam, id);
    EXPECT_EQ(host_.Of(WM_COMMAND)[0].lparam, 0);
    EXPECT_TRUE(dialog_.IsWindow()) << "the dialog stays open";
  }
}

TEST_F(ColourDialogTest, PicksFromTheScreen) {
  bvui::Window swatch;
  ASSERT_TRUE(swatch.Create(nullptr, {600, 100, 640, 140}));
  // Makes the widget fill itself with the palette's window colour, giving a patch of known colour
  // on the screen, clear of the host's 400 pixels.
  swatch.Widget()->setAutoFillBackground(true);
  QPalette palette = swatch.Widget()->palette();
  palette.setColor(QPalette::Window, QColor(12, 200, 99));
  swatch.Widget()->setPalette(palette);
  swatch.Widget()->setGeometry(600, 100, 40, 40);
  swatch.ShowWindow(SW_SHOW);
  QCoreApplication::processEvents();

  Open(RGB(1, 2, 3), false);
  ClickButton(*dialog_.Control(kPickScreenId));
  QCoreApplication::processEvents();
  ASSERT_TRUE(dialog_.IsPickingFromScreen());
  const POINT inside = swatch.ClientToScreen({20, 20});
  // Reading a point sets the new colour at once but does not end the picking, which is why Escape
  // still has something to undo.
  dialog_.PickAt(inside);
  EXPECT_EQ(dialog_.GetNewColour(), RGB(12, 200, 99));
  // Escape gives back the colour picking started with.
  dialog_.SendMessage(WM_KEYDOWN, VK_ESCAPE);
  EXPECT_FALSE(dialog_.IsPickingFromScreen());
  EXPECT_EQ(dialog_.GetNewColour(), RGB(1, 2, 3));
  // A click keeps the colour under the mouse.
  dialog_.BeginScreenPick();
  // Mouse messages carry client coordinates, so the screen point is converted first. It lies
  // outside the dialog, and the 16-bit casts keep the low bits of a coordinate even if it is
  // negative.
  const POINT at = dialog_.ScreenToClient(inside);
  dialog_.SendMessage(WM_MOUSEMOVE, 0, MAKELPARAM(static_cast<uint16_t>(at.x), static_cast<uint16_t>(at.y)));
  dialog_.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(static_cast<uint16_t>(at.x), static_cast<uint16_t>(at.y)));
  EXPECT_FALSE(dialog_.IsPickingFromScreen());
  EXPECT_EQ(dialog_.GetNewColour(), RGB(12, 200, 99));
  // Nowhere to read: the colour stays.
  dialog_.BeginScreenPick();
  // No screen covers this point, so the colour from the last pick has to survive.
  dialog_.PickAt({-5000, -5000});
  EXPECT_EQ(dialog_.GetNewColour(), RGB(12, 200, 99));
  dialog_.EndScreenPick(true);
  swatch.DestroyWindow();
}

}  // namespace
