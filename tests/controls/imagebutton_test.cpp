// The image button: its images and their looks, the cross-fades between
// its states, check and radio behaviour, the frame, and the help button of
// the dialogs.
#include "controls/imagebutton.h"

#include <unistd.h>

#include <QImage>
#include <filesystem>
#include <functional>
#include <string>

#include "controls/colourtheme.h"
#include "controltest.h"
#include "ui/win/dialog.h"
#include "uiseam/commands.h"

namespace {

using bvctl::CImageButton;
using bvui::gdi::RGB;
using ctltest::Parent;

// Every test gets a real parent window, which records the messages it receives, and an empty
// folder for picture files. The button under test is created inside that parent, so its commands
// can be read back afterwards.
class ImageButtonTest : public uitest::UiTest {
 protected:
  void SetUp() override {
    uitest::UiTest::SetUp();
    // The process id in the name keeps test programs running at the same time out of each other's
    // pictures. Tests of one process reuse the name, which works because TearDown removes the
    // folder.
    folder_ = "/tmp/belvor-imagebutton-" + std::to_string(getpid());
    std::filesystem::create_directories(folder_);
    // A failed assertion here skips the test body, but TearDown still runs.
    ASSERT_TRUE(parent_.Create(nullptr, {0, 0, 200, 100}));
  }
  void TearDown() override {
    parent_.DestroyWindow();
    std::filesystem::remove_all(folder_);
    uitest::UiTest::TearDown();
  }
  // A 10 x 10 picture of `colour` with a magenta top-left pixel, with or
  // without an alpha channel (the top-right pixel then half transparent).
  std::wstring Picture(const std::string& name, QColor colour, bool alpha) {
    // The format decides how the button treats the picture: RGB888 has no alpha channel, so the
    // saved file has none either and the key colour applies. ARGB32 keeps its own alpha.
    QImage image(10, 10, alpha ? QImage::Format_ARGB32 : QImage::Format_RGB888);
    image.fill(colour);
    image.setPixelColor(0, 0, QColor(255, 0, 255));
    if (alpha) image.setPixelColor(9, 0, QColor(colour.red(), colour.green(), colour.blue(), 128));
    const std::string path = folder_ + "/" + name + ".png";
    // EXPECT and not ASSERT, since a fatal assertion needs a function returning void.
    EXPECT_TRUE(image.save(QString::fromStdString(path)));
    return std::filesystem::path(path).wstring();
  }
  // Sends the fade timer's message directly, so a fade advances by an exact number of steps
  // without waiting for real time.
  void Tick(CImageButton& b, int n = 1) {
    for (int i = 0; i < n; ++i) b.SendMessage(WM_TIMER, CImageButton::kFadeTimer);
  }
  std::string folder_;
  Parent parent_;
};

TEST_F(ImageButtonTest, ImagesLoadIntoTheirSlotsOrRefuse) {
  CImageButton button;
  ASSERT_TRUE(button.Create(&parent_, {0, 0, 40, 40}, 200));
  EXPECT_TRUE(button.GetStyle() & bvui::BS_OWNERDRAW);
  // The fade timer is there from creation on, before any state has changed.
  EXPECT_TRUE(button.HasTimer(CImageButton::kFadeTimer));
  EXPECT_FALSE(button.SetImage(0));
  // Another state's image is not enough: without a normal image the call is refused.
  EXPECT_FALSE(button.SetImage(-1, 214));
  EXPECT_FALSE(button.SetImageFiles(L""));
  EXPECT_FALSE(button.SetImageFiles(std::filesystem::path(folder_ + "/missing.png").wstring()));
  EXPECT_FALSE(button.SetImage(99999));  // names no bitmap

  // The arguments are normal, pressed, hot, disabled; the slots normal,
  // hot, pressed, disabled.
  const std::wstring red = Picture("red", Qt::red, false), green = Picture("green", Qt::green, false),
                     blue = Picture("blue", Qt::blue, false);
  // Green goes in second and blue third, but blue must land in slot 1 and green in slot 2. A
  // mix-up of argument order and slot order fails in the next lines.
  ASSERT_TRUE(button.SetImageFiles(red, green, blue));
  EXPECT_EQ(QColor(button.SourceImages()[0].Image().pixel(5, 5)), QColor(Qt::red));
  EXPECT_EQ(QColor(button.SourceImages()[1].Image().pixel(5, 5)), QColor(Qt::blue));
  EXPECT_EQ(QColor(button.SourceImages()[2].Image().pixel(5, 5)), QColor(Qt::green));
  // No disabled image was given, so its slot stays null until painting fills in the display image
  // from the normal one.
  EXPECT_TRUE(button.SourceImages()[3].IsNull());

  // The first paint builds the display images (an empty slot shows the
  // normal image) and frees the loaded ones.
  ctltest::Shot(button);
  for (int slot = 0; slot < 4; ++slot) EXPECT_FALSE(button.DisplayImages()[slot].IsNull()) << slot;
  for (int slot = 0; slot < 4; ++slot) EXPECT_TRUE(button.SourceImages()[slot].IsNull()) << slot;
  EXPECT_EQ(button.DisplayImages()[3].Width(), 10);  // never scaled up

  // The resource images of the library: all four states show image 214.
  ASSERT_TRUE(button.SetImage(214, -1, -1, -1));
  // The arguments of -1 are stored as 0, which stands for a state without an image of its own.
  EXPECT_EQ(button.ImageIds(), (std::array<int, 4>{214, 0, 0, 0}));
  ctltest::Shot(button);
  const bvui::gdi::Bitmap& normal = button.DisplayImages()[0];
  ASSERT_FALSE(normal.IsNull());
  // The image must fit the image area in both directions, so a larger one has to be scaled down.
  EXPECT_LE(normal.Height(), button.GetImageArea().cy);
  EXPECT_LE(normal.Width(), button.GetImageArea().cx);
  for (int slot = 1; slot < 4; ++slot) EXPECT_EQ(button.DisplayImages()[slot].Width(), normal.Width());
}

TEST_F(ImageButtonTest, PicturesWithoutAlphaAreKeyedAndGreyedByTheFlags) {
  CImageButton button;
  ASSERT_TRUE(button.Create(&parent_, {0, 0, 40, 40}, 200));
  ASSERT_TRUE(button.SetImageFiles(Picture("keyed", Qt::red, false)));
  ctltest::Shot(button);
  // Converted to ARGB32, where colours are not multiplied by alpha, so channels and alpha can be
  // read straight from the pixel.
  const QImage normal = button.DisplayImages()[0].Image().convertToFormat(QImage::Format_ARGB32);
  const QImage hot = button.DisplayImages()[1].Image().convertToFormat(QImage::Format_ARGB32);
  EXPECT_EQ(qAlpha(hot.pixel(0, 0)), 0);  // the magenta pixel
  EXPECT_EQ(qAlpha(hot.pixel(5, 5)), 255);
  EXPECT_EQ(QColor(hot.pixel(5, 5)), QColor(255, 0, 0));  // hot and pressed: full colour
  // Normal and disabled: at saturation 0.25 with the initial flags.
  const QColor grey(normal.pixel(5, 5));
  // Pure red has a red-green difference of 255. A quarter of the saturation leaves roughly 64,
  // well below the bound of 127, while the next line makes sure that some colour is left.
  EXPECT_LT(grey.red() - grey.green(), 255 / 2);
  EXPECT_GT(grey.red(), grey.green());
  // The initial flags give a level of their own: kHalfGrey alone gives 0.5, kGrey alone 0 and no
  // flags full colour.
  EXPECT_EQ(CImageButton::SaturationFor(CImageButton::kInitialFlags), 0.25f);
  EXPECT_EQ(CImageButton::SaturationFor(0), 1.0f);
  EXPECT_EQ(CImageButton::SaturationFor(CImageButton::kHalfGrey), 0.5f);
  EXPECT_EQ(CImageButton::SaturationFor(CImageButton::kGrey), 0.0f);

  // A picture with alpha keeps its alpha; magenta is not keyed.
  ASSERT_TRUE(button.SetImageFiles(Picture("alpha", Qt::blue, true)));
  ctltest::Shot(button);
  // The hot image is examined because it keeps full colour; the normal one is desaturated by the
  // flags and would not compare equal.
  const QImage own = button.DisplayImages()[1].Image().convertToFormat(QImage::Format_ARGB32);
  EXPECT_EQ(QColor::fromRgba(own.pixel(0, 0)), QColor(255, 0, 255));
  // The half transparent corner may be off by 2, which leaves room for rounding when the picture
  // is converted.
  EXPECT_NEAR(qAlpha(own.pixel(9, 0)), 128, 2);

  // Another key, red and blue unequal, is found as well.
  button.SetTransparentColour(RGB(255, 0, 0));
  // Magenta reads the same with red and blue swapped, pure red does not. A wrong channel order
  // between the key and the picture would therefore show up here but not in the checks above.
  ASSERT_TRUE(button.SetImageFiles(Picture("redkey", Qt::red, false)));
  ctltest::Shot(button);
  const QImage rekeyed = button.DisplayImages()[1].Image().convertToFormat(QImage::Format_ARGB32);
  // The body of the picture now matches the key and vanishes, while the magenta pixel, no longer
  // the key, keeps its colour.
  EXPECT_EQ(qAlpha(rekeyed.pixel(5, 5)), 0);
  EXPECT_EQ(QColor(rekeyed.pixel(0, 0)), QColor(255, 0, 255));
}

TEST_F(ImageButtonTest, ColourFactorsAndTheNormalLook) {
  CImageButton button;  // no window: the setters only store
  EXPECT_EQ(button.BrightFactor(), (std::array<uint32_t, 3>{304, 304, 304}));
  EXPECT_EQ(button.DarkFactor(), (std::array<uint32_t, 3>{215, 215, 215}));
  // The factors have starting values, but the normal look is zero until a base colour has been
  // set.
  EXPECT_EQ(button.NormalLook(), (std::array<uint32_t, 3>{0, 0, 0}));
  button.SetColours(RGB(10, 200, 255), 400, 7, 100);
  EXPECT_EQ(button.GetBaseColour(), RGB(10, 200, 255));
  EXPECT_EQ(button.BrightFactor(), (std::array<uint32_t, 3>{400, 400, 400}));
  // 256 is a factor of one. The normal factor stands at that value, whatever the 7 passed above.
  EXPECT_EQ(button.NormalFactor(), (std::array<uint32_t, 3>{256, 256, 256}));
  EXPECT_EQ(button.DarkFactor(), (std::array<uint32_t, 3>{100, 100, 100}));
  // Channel times the normal factor, at most 0xFF00.
  EXPECT_EQ(button.NormalLook(), (std::array<uint32_t, 3>{2560, 51200, 0xFF00}));
  // Factors from a colour: b + s * channel / 256 per channel.
  button.SetColourFactors(RGB(0, 128, 255), 10, 256, 100, 512, 0, 128);
  // With b = 10 and s = 256 the channels 0, 128 and 255 give 10 + 0, 10 + 128 and 10 + 255.
  EXPECT_EQ(button.BrightFactor(), (std::array<uint32_t, 3>{10, 138, 265}));
  EXPECT_EQ(button.NormalFactor(), (std::array<uint32_t, 3>{100, 356, 610}));
  // The division drops the fraction: 128 * 255 / 256 is 127.5 and becomes 127.
  EXPECT_EQ(button.DarkFactor(), (std::array<uint32_t, 3>{0, 64, 127}));
  // The base colour set earlier still holds: 10 * 100 = 1000, while 200 * 356 = 71200 and 255 *
  // 610 both exceed 0xFF00 and are cut to it.
  EXPECT_EQ(button.NormalLook(), (std::array<uint32_t, 3>{1000, 0xFF00, 0xFF00}));
  // SetFlags replaces the whole set and returns the new value, not the one before.
  EXPECT_EQ(button.SetFlags(0x44), 0x44u);
  EXPECT_EQ(button.GetFlags(), 0x44u);
}

TEST_F(ImageButtonTest, MouseAndCheckStateCrossFadeBetweenStates) {
  CImageButton button;
  ASSERT_TRUE(button.Create(&parent_, {0, 0, 40, 40}, 200));
  const auto face = bvui::gdi::GetSysColor(bvui::gdi::COLOR_BTNFACE);
  button.SetFlags(CImageButton::kInitialFlags & ~CImageButton::kSystemFrame);
  // Each step: the message, then the expected from state, to state and blend.
  struct Step {
    const char* what;
    // States are numbered like the image slots: 0 normal, 1 hot, 2 pressed or checked. The from
    // state is the last one fully reached, so it changes when a blend arrives at 1 and not when a
    // fade turns round.
    int from, to;
    // A tick adds 0.25. Turning round in mid-fade keeps the look continuous by taking one minus
    // the blend: entering at 0.75 on the way back to normal continues at 0.25 towards hot.
    float blend;
  } steps[] = {
      {"enter", 0, 1, 0.0f}, {"tick", 0, 1, 0.25f},   {"tick", 0, 1, 0.5f},  {"leave", 0, 0, 0.5f},
      {"tick", 0, 0, 0.75f}, {"enter", 0, 1, 0.25f},  {"tick", 0, 1, 0.5f},  {"tick", 0, 1, 0.75f},
      {"tick", 1, 1, 1.0f},  {"tick", 1, 1, 1.0f},    {"check", 1, 2, 0.0f}, {"finish", 2, 2, 1.0f},
      {"leave", 2, 2, 1.0f}, {"uncheck", 2, 0, 0.0f}, {"tick", 2, 0, 0.25f},
  };
  for (const Step& s : steps) {
    const std::string what = s.what;
    // There is no message for entering; the first mouse move over the button starts the hot state.
    if (what == "enter") button.SendMessage(WM_MOUSEMOVE, 0, PointToLParam(5, 5));
    // Leaving has no effect while the button is checked, as the later "leave" step shows: state 2
    // outranks the mouse.
    if (what == "leave") button.SendMessage(WM_MOUSELEAVE);
    if (what == "tick") Tick(button);
    if (what == "check") button.SendMessage(bvui::BM_SETCHECK, bvui::BST_CHECKED);
    if (what == "uncheck") button.SendMessage(bvui::BM_SETCHECK, bvui::BST_UNCHECKED);
    // Jumps to the end of the fade without ticks, and the target becomes the from state.
    if (what == "finish") button.FinishTransition();
    SCOPED_TRACE(what);
    EXPECT_EQ(button.FromState(), s.from);
    EXPECT_EQ(button.ToState(), s.to);
    EXPECT_FLOAT_EQ(button.Blend(), s.blend);
    // At blend 0 the frame must still have the colour of the normal state, which is the face
    // colour. Entering in mid-fade starts at 0.25 and is left out.
    if (what == "enter" && s.blend == 0.0f) {
      EXPECT_EQ(button.FrameColour(), face);
    }
  }
  // Halfway from hot to normal the frame is halfway between their colours.
  button.SendMessage(WM_MOUSEMOVE, 0, PointToLParam(5, 5));
  // Four ticks of 0.25 complete the fade to hot, so the leave that follows starts from a settled
  // state and two more ticks bring it to 0.5.
  Tick(button, 4);
  button.SendMessage(WM_MOUSELEAVE);
  Tick(button, 2);
  const auto frame = button.FrameColour();
  // The cast cuts off the fraction, so the expected value is rounded down. With a channel of 80 in
  // the hot frame and 201 in the face, 140.5 becomes 140.
  const auto mid = [](uint8_t a, uint8_t b) { return static_cast<uint8_t>(a * 0.5f + b * 0.5f); };
  EXPECT_EQ(frame, RGB(mid(80, bvui::gdi::GetRValue(face)), mid(80, bvui::gdi::GetGValue(face)),
                       mid(255, bvui::gdi::GetBValue(face))));
}

TEST_F(ImageButtonTest, CheckStateAndRadioGroups) {
  CImageButton a, b, plain_check;
  ASSERT_TRUE(a.Create(&parent_, {0, 0, 30, 30}, 201));
  ASSERT_TRUE(b.Create(&parent_, {30, 0, 60, 30}, 202));
  ASSERT_TRUE(plain_check.Create(&parent_, {60, 0, 90, 30}, 203));
  // Without kRadio this button does not uncheck others, yet a radio button beside it can still
  // uncheck it.
  plain_check.SetFlags(CImageButton::kInitialFlags & ~CImageButton::kRadio);
  // A push button (no button type in its style) is left alone; the
  // dialogs' check boxes and radio buttons are unchecked.
  Parent push;
  // A recording window serves as the push button, so a BM_SETCHECK sent to it by mistake would be
  // seen.
  ASSERT_TRUE(push.Create(&parent_, {90, 0, 120, 30}, 204));
  bvui::ControlWindow box(bvsys::ResControlKind::kCheckBox), radio(bvsys::ResControlKind::kRadioButton),
      button(bvsys::ResControlKind::kButton);
  ASSERT_TRUE(box.Create(&parent_, {0, 40, 30, 60}, 205));
  ASSERT_TRUE(radio.Create(&parent_, {30, 40, 60, 60}, 206));
  ASSERT_TRUE(button.Create(&parent_, {60, 40, 90, 60}, 207));
  // Both start checked; otherwise finding them unchecked later would prove nothing.
  box.SetCheck(true);
  radio.SetCheck(true);

  EXPECT_EQ(a.SendMessage(bvui::BM_GETCHECK), 0);
  a.SendMessage(bvui::BM_SETCHECK, bvui::BST_INDETERMINATE);  // counts as unchecked
  EXPECT_EQ(a.SendMessage(bvui::BM_GETCHECK), 0);
  b.SendMessage(bvui::BM_SETCHECK, bvui::BST_CHECKED);
  plain_check.SendMessage(bvui::BM_SETCHECK, bvui::BST_CHECKED);
  // Checked last, so that b and plain_check are both set when the group is cleared.
  a.SendMessage(bvui::BM_SETCHECK, bvui::BST_CHECKED);
  EXPECT_EQ(a.SendMessage(bvui::BM_GETCHECK), 1);
  EXPECT_EQ(b.SendMessage(bvui::BM_GETCHECK), 0);
  EXPECT_EQ(plain_check.SendMessage(bvui::BM_GETCHECK), 0);
  EXPECT_TRUE(push.Of(bvui::BM_SETCHECK).empty());
  EXPECT_FALSE(box.GetCheck());
  EXPECT_FALSE(radio.GetCheck());
  // Without the radio bit checking leaves the others.
  b.SendMessage(bvui::BM_SETCHECK, bvui::BST_CHECKED);
  plain_check.SendMessage(bvui::BM_SETCHECK, bvui::BST_CHECKED);
  EXPECT_EQ(b.SendMessage(bvui::BM_GETCHECK), 1);
  // It was checking b that cleared a; plain_check, checked after that, left b alone.
  EXPECT_EQ(a.SendMessage(bvui::BM_GETCHECK), 0);
  push.DestroyWindow();
}

TEST_F(ImageButtonTest, ClicksGoToTheParentAndTheFrameIsTheBorderWide) {
  CImageButton button;
  ASSERT_TRUE(button.Create(&parent_, {0, 0, 40, 30}, 205));
  ctltest::Click(button.Widget(), QPoint(10, 10));
  button.SetFocus();
  ctltest::Key(button.Widget(), Qt::Key_Space, " ");
  // One command came from the mouse and one from the space key. The count must stay at 2 after the
  // click on the disabled button.
  ASSERT_EQ(parent_.Of(WM_COMMAND).size(), 2u);
  EXPECT_EQ(parent_.Of(WM_COMMAND)[0].wparam, MAKEWPARAM(205, BN_CLICKED));
  button.EnableWindow(false);
  ctltest::Click(button.Widget(), QPoint(10, 10));
  EXPECT_EQ(parent_.Of(WM_COMMAND).size(), 2u);
  button.EnableWindow(true);

  // A border of 3: three rings in the frame colour, the face inside.
  button.SetFlags(CImageButton::kInitialFlags & ~CImageButton::kImages);
  // The images were switched off beforehand, so nothing but frame and face lies on the row
  // examined below.
  button.SetBorder(3);
  const QImage shot = ctltest::Shot(button);
  const QColor frame = QColor(bvui::gdi::ToQColor(button.FrameColour()).rgb());
  for (int x = 0; x < 3; ++x) EXPECT_EQ(ctltest::Pixel(shot, x, 15), frame) << x;
  EXPECT_EQ(ctltest::Pixel(shot, 39, 15), frame);
  // Column 3 is the first one inside the border of columns 0 to 2.
  EXPECT_EQ(ctltest::Pixel(shot, 3, 15), QColor(bvui::gdi::ToQColor(bvctl::ThemeFace()).rgb()));
}

// Rows of a picture holding a pixel that matches.
std::pair<int, int> RowsWhere(const QImage& shot, const std::function<bool(QColor)>& match) {
  // Both stay at -1 when nothing matches, so callers check the first row before using the pair.
  int first = -1, last = -1;
  for (int y = 0; y < shot.height(); ++y)
    for (int x = 0; x < shot.width(); ++x)
      if (match(QColor(shot.pixel(x, y)))) {
        if (first < 0) first = y;
        last = y;
        // One matching pixel is enough for a row to count.
        break;
      }
  return {first, last};
}

TEST_F(ImageButtonTest, ACaptionAtTheBottomPushesTheImageUpUnlessThereIsNoCaptionSpace) {
  const std::wstring red = Picture("caption", Qt::red, false);
  // A new button for each shot, so no image or layout carries over. Both grey flags are removed,
  // because a desaturated red would not be recognised by isRed.
  auto shoot = [&](uint32_t flags) {
    CImageButton button;
    EXPECT_TRUE(button.Create(&parent_, {0, 0, 40, 60}, 206, L"Ab"));
    button.SetFlags(flags & ~(CImageButton::kGrey | CImageButton::kHalfGrey));
    EXPECT_TRUE(button.SetImageFiles(red));
    QImage shot = ctltest::Shot(button);
    button.DestroyWindow();
    return shot;
  };
  auto isRed = [](QColor c) { return c.red() > 200 && c.green() < 60 && c.blue() < 60; };
  const QColor text = bvctl::DarkTheme() ? QColor(255, 255, 255) : QColor(80, 80, 255);
  // The tolerance lets slightly blended edge pixels of the letters count as text.
  auto isText = [&](QColor c) {
    return std::abs(c.red() - text.red()) + std::abs(c.blue() - text.blue()) < 60 &&
           std::abs(c.green() - text.green()) < 60;
  };

  const QImage spaced = shoot(CImageButton::kInitialFlags & ~CImageButton::kNoCaptionSpace);
  const auto image = RowsWhere(spaced, isRed), caption = RowsWhere(spaced, isText);
  ASSERT_GE(image.first, 0);
  ASSERT_GE(caption.first, 0);
  // All ten rows of the picture are visible, so the first and last are 9 apart.
  EXPECT_EQ(image.second - image.first, 9);
  // At least three rows lie between the image and the caption.
  EXPECT_LE(image.second + 4, caption.first);
  EXPECT_LT(image.first, 24);  // raised from the centre

  const QImage over = shoot(CImageButton::kInitialFlags);
  const auto centred = RowsWhere(over, isRed);
  // (60 - 10) / 2 = 25, and the tenth row is 34. The caption takes no space away from the image
  // with these flags.
  EXPECT_EQ(centred.first, 25);  // centred in the inner rectangle
  EXPECT_EQ(centred.second, 34);
}

TEST_F(ImageButtonTest, HelpButtonTakesTheStandardImageOnlyWhenNotSaving) {
  bvsys::ResDialog t{200, 100, 0, 9, "Sans", "Help", {}};
  // The exchange finds its control by this id, so the template must hold a button with it.
  t.controls.push_back({cmd::kHelp, bvsys::ResControlKind::kButton, 150, 60, 30, 24, 0, "Help"});
  bvui::Dialog dialog;
  dialog.SetTemplate(t);
  ASSERT_TRUE(dialog.CreateModeless());
  CImageButton button;
  bvctl::DDX_ImageButton(dialog, true, button);  // saving: the binding only
  ASSERT_TRUE(button.IsWindow());
  EXPECT_EQ(button.GetDlgCtrlID(), cmd::kHelp);
  EXPECT_EQ(button.ImageIds()[0], 0);
  EXPECT_EQ(button.GetFlags(), CImageButton::kInitialFlags);
  // Puts the button into the hover state, so the loading pass can be seen to clear it.
  button.SendMessage(WM_MOUSEMOVE, 0, PointToLParam(2, 2));
  bvctl::DDX_ImageButton(dialog, false, button);
  EXPECT_EQ(button.ImageIds()[0], static_cast<int>(CImageButton::kHelpImage));
  // Loading takes the two bits of 0x081 out of the flags and leaves the others as they were.
  EXPECT_EQ(button.GetFlags(), CImageButton::kInitialFlags & ~0x081u);
  EXPECT_EQ(button.GetTransparentColour(), RGB(192, 192, 192));
  // The template's caption "Help" is removed when the image takes its place.
  EXPECT_EQ(button.GetWindowText(), L"");
  EXPECT_FALSE(button.IsHover());
  const int side = button.GetClientRect().Height();
  // The image may take up a square as high as the button, whatever the button's width.
  EXPECT_EQ(button.GetMaxImageSize(), (SIZE{side, side}));
  ctltest::Shot(button);
  const bvui::gdi::Bitmap& image = button.DisplayImages()[0];
  ASSERT_FALSE(image.IsNull());
  EXPECT_LE(image.Height(), side);
  // The image's key colour became transparent: its corner shows nothing.
  EXPECT_EQ(qAlpha(image.Image().pixel(0, 0)), 0);
  dialog.DestroyWindow();
}

}  // namespace
