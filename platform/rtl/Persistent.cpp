// The Assign rule of TPersistent and its conversion error.
#include "Persistent.h"

#include "Exceptions.h"

namespace rtl {

void TPersistent::Assign(const TPersistent* Source) {
    if (Source != nullptr) {
        // A source that knows this class copies itself here by overriding AssignTo; otherwise the
        // base AssignTo raises, naming the source class first.
        Source->AssignTo(*this);
        return;
    }
    // A null source raises "Cannot assign a nil to a <this class>".
    AssignError(nullptr);
}

void TPersistent::AssignTo(TPersistent& Dest) const {
    Dest.AssignError(this);
}

void TPersistent::AssignError(const TPersistent* Source) const {
    const std::string sourceName = Source != nullptr ? Source->ClassName() : "nil";
    throw EConvertError(
        Format("Cannot assign a %s to a %s", sourceName.c_str(), ClassName().c_str()));
}

}  // namespace rtl
