// TCollection: an ordered list of items that it owns; TCollectionItem: an item that knows its
// collection and its index. An index outside 0..Count-1 raises EListError
// "List index out of bounds (%d)".
#pragma once

#include <memory>
#include <utility>
#include <vector>

#include "Persistent.h"

namespace rtl {

class TCollection;

class TCollectionItem : public TPersistent {
  public:
    explicit TCollectionItem(TCollection& collection) : FCollection(&collection) {}
    std::string ClassName() const override { return "TCollectionItem"; }
    TCollection& Collection() const { return *FCollection; }
    int Index() const;

  private:
    TCollection* FCollection;  // the collection that owns this item
};

class TCollection : public TPersistent {
  public:
    std::string ClassName() const override { return "TCollection"; }

    int Count() const { return static_cast<int>(FItems.size()); }
    TCollectionItem& Item(int index) const;
    void Clear() { FItems.clear(); }
    void Delete(int index);

    // Creates an item of type T at the end of the collection.
    template <class T, class... Args>
    T& AddItem(Args&&... args) {
        auto item = std::make_unique<T>(*this, std::forward<Args>(args)...);
        T& ref = *item;
        FItems.push_back(std::move(item));
        return ref;
    }
    int IndexOf(const TCollectionItem* item) const;

  private:
    std::vector<std::unique_ptr<TCollectionItem>> FItems;
};

}  // namespace rtl
