// TObject, the root of the class tree (it knows its class name), and TPersistent, an object
// whose values can be copied from another by Assign.
#pragma once

#include <string>

namespace rtl {

class TObject {
  public:
    TObject() = default;
    TObject(const TObject&) = delete;
    TObject& operator=(const TObject&) = delete;
    virtual ~TObject() = default;
    // The class name as the type is called in code ("TacHTTPProxy").
    virtual std::string ClassName() const { return "TObject"; }
};

// Assign rule: Dest.Assign(Source) lets Source copy itself into Dest (AssignTo); when neither
// side knows the other, EConvertError "Cannot assign a <source class> to a <dest class>" is
// raised ("nil" stands for a null source). Classes that accept a source override Assign and
// call the base for every source they do not handle.
class TPersistent : public TObject {
  public:
    std::string ClassName() const override { return "TPersistent"; }
    virtual void Assign(const TPersistent* Source);

  protected:
    // Copies this object into Dest when it knows Dest's class; the base raises the
    // conversion error.
    virtual void AssignTo(TPersistent& Dest) const;
    [[noreturn]] void AssignError(const TPersistent* Source) const;
};

}  // namespace rtl
