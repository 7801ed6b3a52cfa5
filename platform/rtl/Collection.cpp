// Item access and removal of TCollection.
#include "Collection.h"

#include "Exceptions.h"

namespace rtl {

// Searched afresh by IndexOf on each call, so the value drops by one whenever an earlier item is
// deleted.
int TCollectionItem::Index() const {
    return FCollection->IndexOf(this);
}

TCollectionItem& TCollection::Item(int index) const {
    if (index < 0 || index >= Count()) RaiseListIndexError(index);
    return *FItems[static_cast<size_t>(index)];
}

void TCollection::Delete(int index) {
    if (index < 0 || index >= Count()) RaiseListIndexError(index);
    // Erasing the owning pointer destroys the item, and every later item moves down one index.
    FItems.erase(FItems.begin() + index);
}

int TCollection::IndexOf(const TCollectionItem* item) const {
    for (size_t i = 0; i < FItems.size(); ++i)
        if (FItems[i].get() == item) return static_cast<int>(i);
    return -1;
}

}  // namespace rtl
