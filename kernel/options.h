// System options of a session: set from a program's OPTIONS statement or
// the command line, read by the modules through the option services.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace qor::kernel {

class Options {
public:
    Options();

    // Sets an option by name (case-insensitive). Returns an empty text on
    // success, else why the value was refused. A value in parentheses is
    // taken without them, as in an OPTIONS statement.
    std::string set(std::string_view name, std::string_view value);
    // Why set() would refuse the value (empty text: it would take it),
    // without setting anything.
    static std::string check(std::string_view name, std::string_view value);
    std::optional<std::string> get(std::string_view name) const;
    // What a value that set() takes may hold that nothing reads (a DEBUG
    // word that names no trace): the text of a warning, or empty.
    static std::string unused_words(std::string_view name, std::string_view value);

    int32_t year_cutoff() const { return year_cutoff_; }
    const std::string& locale() const { return locale_; }

    // The option number of the two-digit-year cutoff.
    static constexpr int32_t kYearCutoffNumber = 4443;
    // The longest EVENTDS value: the procedures read it between two
    // delimiters in a text of at most 256 characters.
    static constexpr std::size_t kEventdsMax = 254;
    // The INTERVALDS entries the procedures read.
    static constexpr std::size_t kIntervaldsMax = 20;

private:
    std::map<std::string, std::string> values_;
    int32_t year_cutoff_ = 1926;
    std::string locale_ = "en";
};

std::string upper(std::string_view s);

}  // namespace qor::kernel
