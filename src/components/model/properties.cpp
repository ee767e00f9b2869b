// Property values and the built-in attributes of a component: reading and
// writing them by target and kind, the way a value set on one component
// reaches nested components ("::" heads) and enclosing ones (qualified
// targets), the definition setters, the property-changed notification and
// the "Components" "Resize" event, and adding, removing and renaming
// properties.
//
// Every change runs under the component-tree lock; the redraw post goes out
// after it is released. Targets are UTF-8 on the component side and wide at
// the interfaces; child names are compared by the program's one name rule.
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>

#include "base/text/convert.h"
#include "components/handles/handles.h"
#include "components/model/cmpnt.h"
#include "components/model/managedpos.h"

namespace {

std::wstring Fixed5(double value) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.5f", value);
  return Utf8ToUtf16(buffer);
}

// Decimal text reading: leading blanks skipped, the longest decimal number
// that follows, 0 when there is none.
double ReadDecimalText(const std::string& text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  // A whole number of up to 15 digits (most values are) is exact as a
  // double, so it is read here; anything that may go on as a fraction, an
  // exponent or a hexadecimal number goes to strtod.
  {
    // Example: "-42 px" gives whole 42 and a blank in after, so -42 is returned here; "1.5" stops
    // at the point, which sets more and sends the text to strtod.
    size_t k = i;
    const bool negative = k < text.size() && text[k] == '-';
    if (k < text.size() && (text[k] == '-' || text[k] == '+')) ++k;
    const size_t digits = k;
    uint64_t whole = 0;
    // Up to 16 digits are taken, one more than the 15 accepted below, so a longer number is
    // noticed; 16 digits still fit in 64 bits.
    while (k < text.size() && k - digits < 16 && text[k] >= '0' && text[k] <= '9')
      whole = whole * 10 + static_cast<uint64_t>(text[k++] - '0');
    const char after = k < text.size() ? text[k] : '\0';
    const bool more = (after >= '0' && after <= '9') || after == '.' || after == ',' || after == 'e' ||
                      after == 'E' || after == 'x' || after == 'X';
    if (k > digits && k - digits <= 15 && !more) {
      const double value = static_cast<double>(whole);
      return negative ? -value : value;
    }
    // No digit: only a fraction, "inf" or "nan" (or, before any sign, more
    // white space) can still make a number; any other text (a name, a
    // label) reads as 0 without strtod.
    if (k == digits) {
      const char c = k < text.size() ? text[k] : '\0';
      const bool mayStart = c == '.' || c == ',' || c == 'i' || c == 'I' || c == 'n' || c == 'N' ||
                            (k == i && std::isspace(static_cast<unsigned char>(c)));
      if (!mayStart) return 0.0;
    }
  }
  char* end = nullptr;
  const double value = std::strtod(text.c_str() + i, &end);
  return end == text.c_str() + i ? 0.0 : value;
}

// The component named `head` below `from` (any kind, not entering whole
// components), or null.
BvCmpnt* ChildByHead(BvCmpnt* from, std::wstring_view head) {
  const std::string narrow = Utf16ToUtf8(head);
  return from->FindChild(narrow.c_str(), true);
}

// The number at the start of a UTF-8 text as ReadUnsignedText reads it from
// wide text: blanks, a sign and digits are all ASCII, so the bytes are read
// as they stand.
uint32_t ReadUnsignedBytes(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  uint32_t value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
    value = value * 10u + static_cast<uint32_t>(text[i] - '0');
  // Digits wrap modulo 2^32 and a minus sign gives the two's complement: "-5" becomes 4294967291,
  // which a cast to int32_t turns back into -5. Text without a leading number gives 0.
  return negative ? 0u - value : value;
}

// Puts the component's name and "::" in front of `text`; an ASCII name (the
// usual one) goes in without a wide copy of its own.
void PrependQualifier(std::wstring& text, const BvCmpnt* c) {
  const std::string& name = c->GetName();
  for (const char b : name) {
    // A byte from 0x80 up belongs to a multi-byte character, so bytes and wide characters no
    // longer match one to one and the converted name is needed.
    if (static_cast<unsigned char>(b) >= 0x80) {
      text.insert(0, L"::");
      text.insert(0, c->GetNameWide());
      return;
    }
  }
  // Room for the name and the separator is made in one insertion, filled with colons; the loop
  // overwrites all but the last two. "Arm" before "speed" goes from ":::::speed" to "Arm::speed".
  text.insert(0, name.size() + 2, L':');
  for (size_t i = 0; i < name.size(); ++i) text[i] = static_cast<unsigned char>(name[i]);
}

// Runs `apply(component, target)` on `self` with `target`, then down the
// "::" heads (a head that names no component ends the walk, answering
// false before any ancestor is told), then up the ancestors with the target
// qualified by each name on the way.
template <class Apply>
bool Propagate(BvCmpnt* self, std::wstring_view target, Apply&& apply) {
  // For a component Arm inside a root Robot and the target "Hand::grip", the calls are Arm with
  // "Hand::grip", Hand with "grip", then Robot with "Arm::Hand::grip".
  apply(self, target);
  BvCmpnt* current = self;
  std::wstring_view rest = target;
  for (size_t at = rest.find(L"::"); at != std::wstring_view::npos; at = rest.find(L"::")) {
    current = ChildByHead(current, rest.substr(0, at));
    if (!current) return false;
    rest = rest.substr(at + 2);
    apply(current, rest);
  }
  BvCmpnt* parent = self->Parent();
  if (!parent) return true;
  // One text, each name put in front of it on the way up.
  std::wstring qualified;
  qualified.reserve(target.size() + 64);
  qualified.assign(target);
  PrependQualifier(qualified, self);
  for (BvCmpnt* a = parent; a; a = a->Parent()) {
    apply(a, qualified);
    // The topmost name is left out, as no ancestor remains that would need it.
    if (a->Parent()) PrependQualifier(qualified, a);
  }
  return true;
}

}  // namespace

// ---------------------------------------------------------------------------
// Reading.

std::wstring BvCmpnt::GetPropertyValue(std::wstring_view target, int32_t kind) {
  if (kind != bvcmp::kAttrProperty) return GetAttributeText(kind);
  const BvCmpntValue* value = FindPropertyValue(target);
  return value ? value->GetText() : std::wstring();
}

int32_t BvCmpnt::GetPropertyCount() const {
  BvCmpntManLock hold(host_);
  return Properties().GetCount();
}

double BvCmpnt::DefinitionScale(int axis) const {
  // A component without a definition, or that is its own, counts as having definition scale 1, so
  // its relative and plain scale agree.
  return definition_ && definition_ != this ? definition_->localPosition_.Scale()[axis] : 1.0;
}

// The bounds already include the component's own scale but not its rotation or position. Turning
// their centre and adding the position puts the box in the parent frame, with the full size, twice
// the half size, as the record's scale; LocalToWorld then carries it up.
BvCmpntPosition BvCmpnt::WorldBoxRecord() {
  ValidateTransforms(bvcmp::kStateLocalPosition | bvcmp::kStateBounds);
  BvCmpntPosition box;
  box.orientation = localPosition_.orientation;
  box.orientation.Normalize();
  box.anglesKept = 0;
  box.SetScale({2.0 * bounds_.halfSize.x, 2.0 * bounds_.halfSize.y, 2.0 * bounds_.halfSize.z});
  CPoint3D centre;
  box.orientation.Rotate(bounds_.centre, centre);
  box.SetPosition({localPosition_.x + centre.x, localPosition_.y + centre.y, localPosition_.z + centre.z});
  BvCmpntPosition world;
  LocalToWorld(world, box, nullptr);
  return world;
}

std::wstring BvCmpnt::GetAttributeText(int32_t kind) {
  using namespace bvcmp;
  if (kind == kAttrName) return GetNameWide();
  if (kind >= kAttrVisible && kind <= kAttrSolid) {
    const uint8_t flag = kind == kAttrVisible ? visible_ : kind == kAttrInteractive ? interactive_ : solid_;
    return flag ? L"1" : L"0";
  }
  if (kind >= kAttrPosLock0 && kind <= kAttrPosLock3) return (posLock_ >> (kind - kAttrPosLock0)) & 1 ? L"1" : L"0";
  if (kind < kAttrPosX || kind > kAttrQuatW) return {};

  BvCmpntManLock hold(host_);
  // The placement kinds up to the quaternion come in threes, x, y, z, starting at kAttrPosX: an
  // offset of 4 gives axis 1. The chain of comparisons below picks the group and relies on the
  // groups' order. The quaternion has four parts and uses its own offset.
  const int axis = (kind - kAttrPosX) % 3;
  if (kind < kAttrWorldX) {
    ValidateTransforms(kStateLocalPosition);
    return Fixed5(localPosition_.Position()[axis]);
  }
  if (kind < kAttrScaleX) return Fixed5(GetWorldPositionRecord().Position()[axis]);
  if (kind < kAttrSizeX) return Fixed5(GetLocalScale()[axis]);
  if (kind < kAttrRelScaleX) {
    BvCmpntBox box;
    GetBoundingBox(box, true, 0.0, 0.0);
    return Fixed5(2.0 * box.halfSize[axis]);
  }
  if (kind < kAttrWorldSizeX) {
    const double scale = GetLocalScale()[axis];
    const double base = DefinitionScale(axis);
    // A scale of 3 over a definition scale of 1.5 reads 2.00000. With a definition scale of 0
    // there is no ratio: an equal scale of 0 reads 1, any other reads 0.
    return Fixed5(base != 0.0 ? scale / base : scale != 0.0 ? 0.0 : 1.0);
  }
  if (kind < kAttrRotX) return Fixed5(WorldBoxRecord().Scale()[axis]);
  ValidateTransforms(kStateLocalPosition);
  if (kind < kAttrQuatX) {
    localPosition_.UpdateEuler();
    const double angles[3] = {localPosition_.angleX, localPosition_.angleY, localPosition_.angleZ};
    return Fixed5(angles[axis]);
  }
  const CQuaternion& q = localPosition_.orientation;
  const double parts[4] = {q.x, q.y, q.z, q.w};
  return Fixed5(parts[kind - kAttrQuatX]);
}

// ---------------------------------------------------------------------------
// Writing one component.

bool BvCmpnt::ScaleAxis(int axis, double value, double written, const BvCmpntPosition& previous, bool scaleOthers) {
  // Bit 0 of the lock makes scaling proportional. Setting axis 0 of (2, 3, 4) to 4 then gives the
  // ratio 4 / 2 = 2 and the scale (4, 6, 8).
  const bool proportional = (GetPosLock(true) & 1) != 0;
  CPoint3D scale = localPosition_.Scale();
  // From or to zero there is no usable ratio, and a zero would flatten the other axes for good, so
  // the change is refused. The argument written is the number the caller was given, which may
  // differ from the scale computed from it.
  if (proportional && (scale[axis] == 0.0 || written == 0.0)) return false;
  scale[axis] = value;
  if (proportional && scaleOthers) {
    const double old = previous.Scale()[axis];
    const double ratio = value / (old != 0.0 ? old : 1.0);
    for (int a = 0; a < 3; ++a)
      if (a != axis) scale[a] *= ratio;
  }
  localPosition_.SetScale(scale);
  return true;
}

bool BvCmpnt::ApplyPlacement(int32_t kind, double x) {
  using namespace bvcmp;
  const int axis = (kind - kAttrPosX) % 3;
  ValidateTransforms(kStateLocalPosition);
  // Kept before anything changes: it is the base of the proportional ratio and what the resize
  // event reports.
  const BvCmpntPosition previous = localPosition_;
  if (kind < kAttrWorldX) {
    CPoint3D p = localPosition_.Position();
    p[axis] = x;
    localPosition_.SetPosition(p);
  } else if (kind < kAttrScaleX) {
    CPoint3D p = GetWorldPositionRecord().Position();
    p[axis] = x;
    SetWorldPosition(p.x, p.y, p.z);
  } else if (kind < kAttrSizeX) {
    if (!ScaleAxis(axis, x, x, previous, true)) return false;
  } else if (kind < kAttrRelScaleX) {
    BvCmpntBox box;
    // The box with the component's own scale divided out gives the extent at scale 1. An extent of
    // 4 and a wanted size of 10 give the scale 2.5. With no extent the number itself becomes the
    // scale and the other axes stay as they are.
    GetBoundingBox(box, false, 0.0, 0.0);
    const double extent = 2.0 * box.halfSize[axis];
    if (!ScaleAxis(axis, x / (extent != 0.0 ? extent : 1.0), x, previous, extent != 0.0)) return false;
  } else if (kind < kAttrWorldSizeX) {
    if (!ScaleAxis(axis, DefinitionScale(axis) * x, x, previous, true)) return false;
  } else if (kind < kAttrRotX) {
    if ((GetPosLock(true) & 1) && x == 0.0) return false;
    // The wanted size is put into the world box, which is carried back to the parent frame; its
    // scale there is the size the component must have, and dividing by the extent at scale 1 gives
    // the local scale.
    BvCmpntPosition world = WorldBoxRecord();
    CPoint3D s = world.Scale();
    s[axis] = x;
    world.SetScale(s);
    BvCmpntPosition local;
    WorldToLocal(local, world, false);
    BvCmpntBox box;
    GetBoundingBox(box, false, 0.0, 0.0);
    const double extent = 2.0 * box.halfSize[axis];
    if (!ScaleAxis(axis, local.Scale()[axis] / (extent != 0.0 ? extent : 1.0), x, previous, true)) return false;
  } else if (kind < kAttrQuatX) {
    localPosition_.UpdateEuler();
    double angles[3] = {localPosition_.angleX, localPosition_.angleY, localPosition_.angleZ};
    angles[axis] = x;
    localPosition_.SetEuler(angles[0], angles[1], angles[2]);
  } else {
    CQuaternion q = localPosition_.orientation;
    double* parts[4] = {&q.x, &q.y, &q.z, &q.w};
    *parts[kind - kAttrQuatX] = x;
    // Normalising after the write keeps a unit quaternion, so the part may read back differently:
    // x = 1 on (0, 0, 0, 1) gives (0.70711, 0, 0, 0.70711). Clearing the last nonzero part leaves
    // no rotation at all, and the default quaternion takes its place.
    q.Normalize();
    if (IsZeroQuaternion(q)) q = CQuaternion();
    localPosition_.SetQuaternion(q, true);
  }
  // The world position kinds are left out because SetWorldPosition has done its own invalidation
  // and made the world position the valid one; LocalPositionChanged would declare the local one
  // valid instead.
  if (kind < kAttrWorldX || kind >= kAttrScaleX) LocalPositionChanged();
  SendResizeEvent(previous);
  return true;
}

void BvCmpnt::SendResizeEvent(const BvCmpntPosition& previous) {
  if (!host_) return;
  BvCmpnt* redirecting = this;
  BvCmpnt* target = FollowRedirect(redirecting);
  if (!target) return;
  // The previous placement is handed over as a managed position owned by this component, so the
  // receiver can read it by handle. It is deleted before this method returns.
  auto position = std::make_unique<BvCmpntPositionManaged>(handle_);
  position->position = previous;
  const uint32_t positionHandle = position->Register();
  // The reference keeps the collector off the object until it is deleted.
  if (positionHandle) HandleAddRef(positionHandle);
  host_->SendResize(target, redirecting->handle_, positionHandle);
  position->OnRelease();
  position.reset();
}

bool BvCmpnt::SetAttribute(BvCmpnt* c, std::wstring_view target, int32_t kind, const std::string& text,
                           int32_t integer, double number, bool redraw) {
  using namespace bvcmp;
  // The kind decides which of text, integer and number is read. A null component, a missing
  // property or a refused placement also answers true.
  if (!c) return true;
  {
    BvCmpntManLock hold(c->host_);
    if (kind == kAttrProperty) {
      BvCmpntValue* value = c->FindPropertyValue(target);
      if (value && value->data != text) {
        value->data = text;
        c->OnPropertyChanged(c->FindProperty(target), value);
        c->NotifyPropertyChanged();
      }
    } else if (kind == kAttrName) {
      c->SetName(text);
    } else if (kind >= kAttrPosX && kind <= kAttrQuatW) {
      c->ApplyPlacement(kind, number);
    } else if (kind == kAttrVisible) {
      c->visible_ = integer != 0;
      // An ancestor's bounds may count visible children only, so showing or hiding makes them
      // stale; the component's own bounds do not depend on its flag.
      c->InvalidateBounds(false);
      if (c->host_) c->host_->InvalidateSubtree(c);
    } else if (kind == kAttrInteractive) {
      c->interactive_ = integer != 0;
    } else if (kind == kAttrSolid) {
      c->solid_ = integer != 0;
    } else if (kind >= kAttrPosLock0 && kind <= kAttrPosLock3) {
      const uint32_t bit = 1u << (kind - kAttrPosLock0);
      c->posLock_ = integer != 0 ? c->posLock_ | bit : c->posLock_ & ~bit;
    }
  }
  if (redraw && c->host_) c->host_->PostSubtreeRedraw(c);
  return true;
}

void BvCmpnt::NotifyPropertyChanged() {
  // While the nesting count is above zero the notification is dropped, not queued.
  if (propertyEventNesting_ > 0) return;
  NormaliseStateFlags();
  if (!host_) return;
  host_->PostPropertyEvent(this);
  host_->NotifyPropertyCallbacks(0, this);
}

// ---------------------------------------------------------------------------
// The typed setters.

bool BvCmpnt::SetValuePropagated(std::wstring_view target, int32_t kind, const std::string& text, int32_t integer,
                                 double number, bool redraw) {
  // Built-in attributes belong to this one component; property values alone travel to nested and
  // enclosing ones. SetAttribute takes the lock anew for each component visited, and the walk's
  // result is not passed on, so an unknown head still gives true.
  if (kind != bvcmp::kAttrProperty) return SetAttribute(this, target, kind, text, integer, number, redraw);
  Propagate(this, target, [&](BvCmpnt* c, std::wstring_view t) {
    SetAttribute(c, t, kind, text, integer, number, redraw);
  });
  return true;
}

bool BvCmpnt::SetPropertyUInt(std::wstring_view target, int32_t kind, uint32_t value) {
  // Above 2147483647 the three forms part ways: 4000000000 keeps its text and number, while the
  // integer wraps to -294967296.
  return SetValuePropagated(target, kind, std::to_string(value), static_cast<int32_t>(value),
                            static_cast<double>(value), true);
}

bool BvCmpnt::SetPropertyInt(std::wstring_view target, int32_t kind, int32_t value) {
  return SetValuePropagated(target, kind, std::to_string(value), value, static_cast<double>(value), true);
}

bool BvCmpnt::SetPropertyFloat(std::wstring_view target, int32_t kind, double value) {
  // The longest result of %f, for the largest double, is 317 characters with its sign and six
  // decimals, so 400 holds it.
  char buffer[400];
  std::snprintf(buffer, sizeof buffer, "%f", value);
  // Out of the integer range the integer is 0 rather than undefined.
  const int32_t integer =
      std::isfinite(value) && value > -2147483649.0 && value < 2147483648.0 ? static_cast<int32_t>(value) : 0;
  return SetValuePropagated(target, kind, buffer, integer, value, true);
}

bool BvCmpnt::SetPropertyText(std::wstring_view target, int32_t kind, std::wstring_view value) {
  return SetPropertyTextA(target, kind, Utf16ToUtf8(value), true);
}

bool BvCmpnt::SetPropertyTextA(std::wstring_view target, int32_t kind, const std::string& value, bool redraw) {
  const auto integer = static_cast<int32_t>(ReadUnsignedBytes(value));
  return SetValuePropagated(target, kind, value, integer, ReadDecimalText(value), redraw);
}

// ---------------------------------------------------------------------------
// The definition setters.

void BvCmpnt::SetDefinitionFlag(std::wstring_view target, uint8_t BvCmpntProperty::*flag, uint8_t wanted) {
  BvCmpntManLock hold(host_);
  const BvCmpntProperty* own = FindProperty(target);
  // If this component lacks the property or already has the wanted flag, the walk is not started,
  // so nested and enclosing components stay untouched even when theirs differ.
  if (!own || own->*flag == wanted) return;
  Propagate(this, target, [&](BvCmpnt* c, std::wstring_view t) {
    const BvCmpntProperty* seen = c->FindProperty(t);
    if (!seen || seen->*flag == wanted) return;
    if (flag == &BvCmpntProperty::hidden) {
      c->SetDefinitionHidden(t, wanted != 0);
    } else if (BvCmpntProperty* d = c->FindPropertyForWriting(t)) {
      d->*flag = wanted;
    }
    if (c->host_) c->host_->NotifyPropertyCallbacks(1, c);
  });
}

void BvCmpnt::SetPropertyVisible(std::wstring_view target, bool visible) {
  SetDefinitionFlag(target, &BvCmpntProperty::hidden, visible ? 0 : 1);
}

void BvCmpnt::SetPropertyWritable(std::wstring_view target, bool writable) {
  SetDefinitionFlag(target, &BvCmpntProperty::locked, writable ? 0 : 1);
}

void BvCmpnt::SetPropertyHexView(std::wstring_view target, bool hex) {
  SetDefinitionFlag(target, &BvCmpntProperty::hexview, hex ? 1 : 0);
}

bool BvCmpnt::SetPropertyFilter(std::wstring_view target, std::wstring_view filter) {
  const bool reached = Propagate(this, target, [&](BvCmpnt* c, std::wstring_view t) {
    bool changed = false;
    {
      BvCmpntManLock hold(c->host_);
      const BvCmpntProperty* seen = c->FindProperty(t);
      BvCmpntProperty* d = seen && seen->filter != filter ? c->FindPropertyForWriting(t) : nullptr;
      if (d) {
        d->filter = std::wstring(filter);
        c->OnPropertyChanged(d, c->FindPropertyValue(t));
        changed = true;
      }
    }
    // Sent after this scope's lock has been given up, unlike OnPropertyChanged, which runs under
    // it.
    if (changed) c->NotifyPropertyChanged();
  });
  // On an unknown head the components reached before it keep the new filter, but no redraw is
  // posted and no ancestor was visited.
  if (!reached) return false;
  if (host_) host_->PostSubtreeRedraw(this);
  return true;
}

// ---------------------------------------------------------------------------
// Property records.

std::pair<BvCmpntProperty*, BvCmpntValue*> BvCmpnt::AddProperty(BvCmpntProperty* folder,
                                                                 const BvCmpntProperty& templ, const char* value,
                                                                 bool notStored) {
  std::pair<BvCmpntProperty*, BvCmpntValue*> made;
  {
    BvCmpntManLock hold(host_);
    OwnPropertyDefinitions();
    std::wstring target = templ.target;
    // An empty or taken name is replaced by the first free of property_1, property_2 and so on, so
    // SetAt cannot overwrite another definition. The caller reads the final name from the returned
    // definition.
    if (target.empty() || propertyMaps_.first().Contains(bvcmp::MemberKey(target)))
      target = MakeUniqueMemberName(L"property", false);
    bvcmp::PropertyHolder definition(templ.Clone());
    definition->owner = this;
    definition->notStored = notStored ? 1 : 0;
    definition->copied = 0;
    definition->hexview = 0;
    if (definition->target != target) definition->target = target;
    const std::wstring key = bvcmp::MemberKey(target);
    propertyMaps_.FillFirst().SetAt(key, definition.get());
    BvCmpntValue stored;
    stored.data = value ? std::string(value) : BvCmpntProperty::DefaultValueText(definition->typeId);
    propertyMaps_.FillSecond().SetAt(key, std::move(stored));
    if (folder) folder->AppendChild(definition.get());
    // The value pointer leads into the second map rather than to a copy, so it is good only while
    // that entry stays.
    made = {definition.release(), propertyMaps_.second().Find(key)};
  }
  NotifyPropertyChanged();
  return made;
}

bool BvCmpnt::RemoveProperty(std::wstring_view target) {
  BvCmpntManLock hold(host_);
  OwnPropertyDefinitions();
  const std::wstring key = bvcmp::MemberKey(target);
  BvCmpntProperty* definition = propertyMaps_.first().Find(key);
  if (!definition) return true;
  definition->Unlink();
  for (BvCmpntProperty* d = definition; d; d = d->NextInTree(definition)) {
    const std::wstring k = bvcmp::MemberKey(d->target);
    // The definition is compared by address, so an entry under the same key that belongs to
    // another definition stays. All entries go before anything is deleted, because the walk still
    // reads targets and links.
    if (propertyMaps_.first().Find(k) == d) propertyMaps_.FillFirst().Remove(k);
    if (propertyMaps_.second().Contains(k)) propertyMaps_.FillSecond().Remove(k);
  }
  DeletePropertySubtree(definition);
  delete definition;
  return true;
}

bool BvCmpnt::RenameProperty(const BvCmpntProperty* given, std::wstring_view target) {
  if (target.empty() || !given) return false;
  BvCmpntManLock hold(host_);
  const std::wstring oldKey = bvcmp::MemberKey(given->target);
  const std::wstring newKey = bvcmp::MemberKey(target);
  // A definition shared with the kind: the component's own copy is renamed.
  DropPropertySnapshot();
  const bool shared = kindProperties_ && Properties().Find(oldKey) == given;
  // The values are renamed in the second map, where owning puts them.
  if (kindProperties_ && (shared || FindPropertyValue(oldKey))) OwnPropertyDefinitions();
  BvCmpntProperty* definition = shared ? propertyMaps_.first().Find(oldKey) : const_cast<BvCmpntProperty*>(given);
  if (propertyMaps_.first().Find(oldKey)) {
    propertyMaps_.FillFirst().Remove(oldKey);
    definition->target = std::wstring(target);
    propertyMaps_.FillFirst().SetAt(newKey, definition);
  }
  if (BvCmpntValue* value = propertyMaps_.second().Find(oldKey)) {
    BvCmpntValue moved = std::move(*value);
    propertyMaps_.FillSecond().Remove(oldKey);
    propertyMaps_.FillSecond().SetAt(newKey, std::move(moved));
  }
  return true;
}

// Properties, variables and children share one set of names here, so a candidate has to be free in
// all three. With property_1 taken, the base "property" gives property_2; the bare base is tried
// only if asked for.
std::wstring BvCmpnt::MakeUniqueMemberName(std::wstring_view base, bool tryBare) const {
  const auto free = [this](const std::wstring& name) {
    const std::string narrow = Utf16ToUtf8(name);
    return !FindProperty(name) && !FindVariable(name) && !FindChild(narrow.c_str(), true);
  };
  if (tryBare && free(std::wstring(base))) return std::wstring(base);
  for (int n = 1;; ++n) {
    std::wstring candidate = std::wstring(base) + L"_" + std::to_wstring(n);
    if (free(candidate)) return candidate;
  }
}

void BvCmpnt::CollectPropertyDefinitions(PropertyMap& target) const {
  BvCmpntManLock hold(host_);
  // The chain farthest first, so that nearer definitions replace.
  std::vector<const BvCmpnt*> chain;
  // The length limit ends a chain of definitions that loops back on itself, and a component that
  // is its own definition ends the chain at once.
  for (const BvCmpnt* c = this; c && chain.size() <= static_cast<size_t>(bvcmp::kMaxLoadDepth);
       c = c->definition_ != c ? c->definition_ : nullptr)
    chain.push_back(c);
  for (auto it = chain.rbegin(); it != chain.rend(); ++it)
    for (auto* node : (*it)->Properties()) target.SetAt(node->key, node->GetValue());
}

int BvCmpnt::PairPropertyValues(PropertyPairMap& target) const {
  BvCmpntManLock hold(host_);
  int paired = 0;
  for (auto* node : Properties()) {
    PropertyPairMap::Node* entry = target.Lookup(node->key, false);
    // Only keys already in the target and still without a pair are filled, so when components are
    // paired in turn the first to supply a key wins.
    if (!entry || entry->GetValue()) continue;
    target.Add(node->key, PropertyPair{node->GetValue(), FindValueHashed(node->key, node->hash)});
    ++paired;
  }
  return paired;
}

void BvCmpnt::ListPinProperties(std::vector<std::wstring>* pins, std::vector<std::wstring>* analogue, bool values,
                                bool openOnly, bool withoutPinModes) {
  BvCmpntManLock hold(host_);
  const BvCmpntProperty* root = &std::as_const(*this).PropertyRoot();
  for (const BvCmpntProperty* d = root->firstChild; d;) {
    if (openOnly && (d->hidden || d->locked)) {
      d = d->NextInTree(root, false);
      continue;
    }
    if (d->isProperty) {
      std::vector<std::wstring>* list = nullptr;
      // Types 5 and 6 are listed regardless of withoutPinModes, which concerns types 4 and 19. A
      // null list drops its entries, so a caller may ask for one of the two lists alone.
      if (d->typeId == 6)
        list = analogue;
      else if (d->typeId == 5 || (!withoutPinModes && (d->typeId == 4 || d->typeId == 19)))
        list = pins;
      if (list) list->push_back(values ? GetPropertyValue(d->target, bvcmp::kAttrProperty) : d->target.str());
    }
    d = d->NextInTree(root);
  }
}
