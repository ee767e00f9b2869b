// Copying components: a clone's deep copy of the definition content (own
// APIs and bindings, shared variables and macros, no resources), an
// instance's copy that shares every record, and children replaced by clones.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "components/events/events.h"
#include "components/model/kinds.h"
#include "load_doubles.h"
#include "support/cmpnt_doubles.h"

namespace {

using cmpnttest::kPlace;

// A built component with one entry of each record kind, and a child, inner, with a macro of its
// own, so that sharing can be tested on both levels. The event binding's target Start is also the
// name of the API entry and of the macro.
const std::string kSource = std::string("<root><component class_type='built' codename='src'") +
                            " x='1' y='2' z='3' xsz='1' ysz='1' zsz='1' xquat='0' yquat='0' zquat='0' wquat='1'" +
                            " layer='2' poslock='5' visible='0' interactive='0' solid='0' headcode='int h;'"
                            " macronames='m_$(name)' varnames='v_$(name)'>"
                            "<resources><file name='pic' data='c2Vjb25k'/></resources>"
                            "<properties><property name='Look'>"
                            "<property name='Colour' target='colour' hidden='0' locked='0' typeid='1' info=''/></property></properties>"
                            "<values><value target='colour' data='255'/></values>"
                            "<events><event class='Components' event='Initialise' target='Start'/></events>"
                            "<apis><api name='Start' alt='go' type='2'/></apis>"
                            "<variables><variable><def class_type='variable' name='on' type='u8' description=''"
                            " isconst='0' isinit='0' usrinit='' setinit=''/></variable></variables>"
                            "<macros><macro><flowline class_type='flowline' name='Start' description=''/></macro>"
                            "</macros>"
                            "<definition guid='{SRC}' vmin='2' vmaj='1' visiblename='Source' description=''/>"
                            "<component class_type='built' codename='inner'" +
                            kPlace +
                            "><properties/><values/><events/><apis/><variables/>"
                            "<macros><macro><flowline class_type='flowline' name='Blink' description=''/></macro>"
                            "</macros><definition guid='{IN}' vmin='0' vmaj='1' visiblename='' description=''/>"
                            "</component>"
                            "</component></root>";

// source is declared last and so is destroyed first, while both doubles are alive. Copies are
// locals of the test bodies and go before it, so the source outlives the copies that share its
// records.
class ComponentCopy : public ::testing::Test {
 protected:
  void SetUp() override {
    // The built-in events come first, as the source text binds one of them, Initialise, and is
    // read in the next step. If loading fails, the fatal check keeps the test body from running on
    // a null source.
    RegisterBuiltInEvents();
    source = cmpnttest::LoadComponent(kSource);
    ASSERT_NE(source, nullptr);
  }

  // Lists the direct children in sibling order, so comparing two lists tests their order as well
  // as their names.
  static std::vector<std::string> ChildNames(const BvCmpnt& c) {
    std::vector<std::string> names;
    for (BvCmpnt* n = c.FirstChild(); n; n = n->NextSibling()) names.push_back(n->GetName());
    return names;
  }

  cmpnttest::TreeHostDouble host;
  cmpnttest::InstalledTreeHost installed{&host};
  cmpnttest::LoadHostDouble loads;
  std::unique_ptr<BvCmpnt> source;
};

TEST_F(ComponentCopy, ACloneCopiesTheDefinitionContentButNotResourcesOrChildren) {
  std::unique_ptr<BvCmpnt> copy(source->Clone());
  ASSERT_NE(copy, nullptr);
  // The clone is made as the source's own class, not as a plain BvCmpnt.
  EXPECT_NE(dynamic_cast<BvCmpnt_Built*>(copy.get()), nullptr);

  // Attributes, placement and names.
  EXPECT_EQ(copy->GetName(), "src");
  EXPECT_EQ(copy->GetLayer(), 2);
  EXPECT_EQ(copy->GetPosLock(false), 5u);
  EXPECT_FALSE(copy->IsVisible());
  EXPECT_FALSE(copy->IsInteractive());
  EXPECT_FALSE(copy->IsSolidFlag());
  EXPECT_EQ(copy->GetLocalPosition().y, 2.0);
  EXPECT_EQ(copy->GetHeadCode(), "int h;");
  EXPECT_EQ(copy->GetMacroNameTemplate(), L"m_$(name)");
  EXPECT_EQ(copy->GetVarNameTemplate(), L"v_$(name)");
  uint32_t version = 0;
  EXPECT_EQ(copy->GetRefFile(version), L"{SRC}");
  // The version packs major above minor: vmaj 1 and vmin 2 give 0x1002 once the low eight bits are
  // shifted out, with the minor number in the lower twelve bits. Those eight bits aren't tested.
  EXPECT_EQ(version >> 8, 0x1002u);
  EXPECT_EQ(copy->GetStateFlags(), copy->GetDefaultFlags());

  // Properties: a tree of its own with the source's values.
  ASSERT_NE(copy->FindProperty(L"COLOUR"), nullptr);
  // Equal values in different records: changing a property of the clone must not reach the source.
  // The lookup ignores case, as COLOUR above shows.
  EXPECT_NE(copy->FindProperty(L"colour"), source->FindProperty(L"colour"));
  EXPECT_EQ(copy->FindProperty(L"colour")->copied, 0);
  EXPECT_EQ(copy->GetStoredValueText("colour"), "255");
  ASSERT_NE(copy->PropertyRoot().firstChild, nullptr);
  EXPECT_EQ(copy->PropertyRoot().firstChild->name, L"Look");

  // API entries and bindings are own records; variables and macros shared.
  BvCmpntApi* api = copy->Apis().First();
  ASSERT_NE(api, nullptr);
  EXPECT_NE(api, source->Apis().First());
  // An API entry points back at the component that holds it, so the clone's entry has to name the
  // clone. The same goes for the binding below.
  EXPECT_EQ(api->owner, copy.get());
  EXPECT_EQ(api->alt, L"go");
  EXPECT_EQ(api->type, 2u);
  BvCmpntEv* binding = copy->Events().First();
  ASSERT_NE(binding, nullptr);
  EXPECT_NE(binding, source->Events().First());
  EXPECT_EQ(binding->owner, copy.get());
  EXPECT_EQ(binding->target, L"Start");
  // The same pointer on both sides means one shared record, so a change to this macro is seen by
  // the source and the clone alike.
  EXPECT_EQ(copy->Macros().First(), source->Macros().First());
  EXPECT_EQ(copy->Variables().First(), source->Variables().First());
  EXPECT_EQ(copy->Resources().GetCount(), 0);
  EXPECT_EQ(copy->FirstChild(), nullptr);

  // Deleting the clone must take it off the sharers of the macro, or the record would keep a
  // pointer to a dead component. The source's records stay with their owner.
  copy.reset();
  EXPECT_EQ(source->Macros().First()->sharers.size(), 0u);
  EXPECT_EQ(source->Apis().First()->owner, source.get());
}

TEST_F(ComponentCopy, AnInstanceSharesEveryRecordAndDeletingItKeepsThem) {
  auto instance = std::make_unique<BvCmpnt_Ref>();
  // With true the source becomes the definition of the copy. Here even API entries, bindings and
  // resources are the source's own records, where a clone has its own entries and bindings and no
  // resources.
  instance->CopyFromLocked(*source, true);
  EXPECT_EQ(instance->GetDefinition(), source.get());
  EXPECT_EQ(instance->Apis().First(), source->Apis().First());
  EXPECT_EQ(instance->Events().First(), source->Events().First());
  EXPECT_EQ(instance->Variables().First(), source->Variables().First());
  EXPECT_EQ(instance->Macros().First(), source->Macros().First());
  EXPECT_EQ(instance->Resources().First(), source->Resources().First());
  // Copied property definitions stay out of the store form.
  ASSERT_NE(instance->FindProperty(L"colour"), nullptr);
  // The mark is 1 here and 0 in a clone, whose properties are its own. The value is there in both.
  EXPECT_EQ(instance->FindProperty(L"colour")->copied, 1);
  EXPECT_EQ(instance->GetStoredValueText("colour"), "255");
  // The children are clones that share their records too.
  EXPECT_EQ(ChildNames(*instance), ChildNames(*source));
  ASSERT_NE(instance->FirstChild(), nullptr);
  // The child is a new component, but its macro is the one held by the source's child.
  EXPECT_NE(instance->FirstChild(), source->FirstChild());
  EXPECT_EQ(instance->FirstChild()->Macros().First(), source->FirstChild()->Macros().First());

  // Without makeInstance the definition is the source's own definition.
  BvCmpnt_Ref second;
  // The copy is made from the instance, yet its definition is the source and not the instance.
  // This keeps definitions from forming a chain.
  second.CopyDataEx(*instance, false);
  EXPECT_EQ(second.GetDefinition(), source.get());

  // second is still alive here and shares records too. The owner decides how long a record lives,
  // so macro, resource and the child's macro must survive the instance.
  instance.reset();
  EXPECT_EQ(source->Macros().First()->owner, source.get());
  EXPECT_EQ(source->Resources().First()->name, L"pic");
  EXPECT_EQ(source->FirstChild()->Macros().First()->owner, source->FirstChild());
}

TEST_F(ComponentCopy, CopyFromReplacesTheChildrenByClones) {
  std::unique_ptr<BvCmpnt> target(new BvCmpnt_Built);
  auto* old = new BvCmpnt;
  old->SetName("old");
  // Once linked, old belongs to target, so replacing the children deletes it and the test doesn't.
  old->links.LinkAfter(target.get(), nullptr);
  target->CopyFrom(*source);
  EXPECT_EQ(ChildNames(*target), std::vector<std::string>{"inner"});
  BvCmpnt* inner = target->FirstChild();
  EXPECT_NE(inner, source->FirstChild());
  // A clone's macros are the source child's, shared.
  EXPECT_EQ(inner->Macros().First(), source->FirstChild()->Macros().First());
  // CopyFrom takes over content and children but makes no instance, so no definition is set.
  EXPECT_EQ(target->GetDefinition(), nullptr);
  EXPECT_EQ(target->GetName(), "src");
}

}  // namespace
