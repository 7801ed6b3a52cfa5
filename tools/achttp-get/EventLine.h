// One printed line per event: the event's name, then its values as key=value words. A value
// that is empty or holds white space, a quote or a control byte is written in double quotes,
// with backslash escapes for the quote, the backslash and control bytes.
#pragma once

#include <string>
#include <utility>
#include <vector>

class EventLine {
  public:
    explicit EventLine(std::string Name) : FText(std::move(Name)) {}
    EventLine& Add(const std::string& Key, const std::string& Value);
    EventLine& Add(const std::string& Key, long long Value);
    EventLine& Add(const std::string& Key, int Value) {
        return Add(Key, static_cast<long long>(Value));
    }
    EventLine& Add(const std::string& Key, double Value);
    const std::string& Text() const { return FText; }

  private:
    std::string FText;
};
