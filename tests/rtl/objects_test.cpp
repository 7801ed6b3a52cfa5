// TPersistent's Assign rule, component ownership and state, and collections.
#include <gtest/gtest.h>

#include "rtl/Collection.h"
#include "rtl/Component.h"
#include "rtl/Exceptions.h"
#include "rtl/StringList.h"

using namespace rtl;

namespace {
// Copies only from another TPoint; any other source goes to the base Assign, which raises
// EConvertError naming both classes.
class TPoint : public TPersistent {
  public:
    int x = 0;
    std::string ClassName() const override { return "TPoint"; }
    void Assign(const TPersistent* Source) override {
        // dynamic_cast gives null for any source that is not a TPoint, so only a TPoint source
        // takes this path.
        if (const auto* p = dynamic_cast<const TPoint*>(Source)) {
            x = p->x;
            return;
        }
        TPersistent::Assign(Source);
    }
};

// Counts its own destruction through a counter the test owns.
class TProbe : public TComponent {
  public:
    TProbe(TComponent* owner, int* destroyed) : TComponent(owner), FDestroyed(destroyed) {}
    ~TProbe() override { ++*FDestroyed; }

  private:
    int* FDestroyed;
};

class TItem : public TCollectionItem {
  public:
    TItem(TCollection& c, int v) : TCollectionItem(c), value(v) {}
    int value;
};
}  // namespace

TEST(Persistent, AssignRuleAndConversionError) {
    TPoint a, b;
    b.x = 5;
    a.Assign(&b);
    EXPECT_EQ(a.x, 5);
    TStringList list;
    try {
        a.Assign(&list);
        FAIL();
    } catch (const EConvertError& e) {
        EXPECT_STREQ(e.what(), "Cannot assign a TStringList to a TPoint");
    }
    // A failed Assign leaves the target's value unchanged.
    EXPECT_EQ(a.x, 5);
    EXPECT_THROW(list.Assign(&a), EConvertError);
}

TEST(Component, OwnerFreesOwnedComponentsAndMarksThemDestroying) {
    int destroyed = 0;
    {
        TComponent owner(nullptr);
        TProbe& a = TComponent::MakeOwned<TProbe>(owner, &destroyed);
        a.SetName("a");
        TComponent::MakeOwned<TProbe>(owner, &destroyed);
        EXPECT_EQ(owner.ComponentCount(), 2);
        EXPECT_EQ(owner.FindComponent("a"), &a);
        EXPECT_EQ(a.Owner(), &owner);
        // Destroying on the owner also marks the components it owns.
        owner.Destroying();
        EXPECT_TRUE(a.IsDestroying());
    }
    // Leaving the scope freed both owned components, the unnamed one too.
    EXPECT_EQ(destroyed, 2);
}

TEST(Collection, ItemsKnowTheirIndexAndBadIndexRaises) {
    TCollection c;
    c.AddItem<TItem>(1);
    TItem& second = c.AddItem<TItem>(2);
    EXPECT_EQ(second.Index(), 1);
    EXPECT_EQ(static_cast<TItem&>(c.Item(0)).value, 1);
    try {
        // With two items, index 2 is one past the end; the message carries the bad index.
        c.Item(2);
        FAIL();
    } catch (const EListError& e) {
        EXPECT_STREQ(e.what(), "List index out of bounds (2)");
    }
    c.Clear();
    EXPECT_EQ(c.Count(), 0);
}
