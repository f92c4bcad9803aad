/*
 * Checks a JSON value against a schema and throws at the first place that breaks it. Validation
 * walks both together: validate() picks the check() overload for the schema's form, and the object
 * and array checks call validate() again for their members. One path string is shared by the whole
 * walk; Segment objects lengthen and shorten it, so fail() can name the current place. Combining
 * forms such as AnyOf try their parts through passes(), which turns the exception into a yes or
 * no.
 */
#include "assistant/MCPToolSchemaValidator.h"

#include "engines/mcp/JsonDecoder.h"
#include "engines/mcp/JsonEncoder.h"
#include "library/CharacterCount.h"

#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <QString>

#include <cmath>
#include <memory>
#include <utility>

namespace glimmerdeck::assistant {

using mcp::JsonSchema;
using mcp::JsonValue;

namespace {

// A double as bound texts show it: shortest round-trip form with a fraction part for integral values
// ("1.0", "0.5", "1e+20"), and "inf", "-inf" or "nan" where JSON has no form.
std::string doubleText(double value) {
    if (std::isnan(value)) return "nan";
    if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
    return mcp::encodeJson(JsonValue(value));
}

// An integer value compared with a signed bound: negative, zero or positive.
int compareInteger(const JsonValue& value, std::int64_t bound) {
    // Unsigned values come first because is_number_integer() holds for them too, and one above the
    // signed range would be misread as signed. std::cmp_less compares by value: for 3 against -1 a
    // plain comparison would convert -1 to a huge unsigned number and call 3 smaller.
    if (value.is_number_unsigned()) {
        const auto number = value.get<std::uint64_t>();
        return std::cmp_less(number, bound) ? -1 : std::cmp_equal(number, bound) ? 0 : 1;
    }
    const auto number = value.get<std::int64_t>();
    return number < bound ? -1 : number == bound ? 0 : 1;
}

// The divisor must be neither 0 nor -1; the integer check rules both out before calling.
bool isMultipleOf(const JsonValue& value, std::int64_t divisor) {
    if (value.is_number_unsigned()) {
        // Takes the absolute value without overflow: -4 gives -(-3) + 1 = 4, and the lowest 64-bit
        // value, which has no positive counterpart, gives 2^63.
        const std::uint64_t magnitude = divisor < 0 ? std::uint64_t(-(divisor + 1)) + 1 : std::uint64_t(divisor);
        return value.get<std::uint64_t>() % magnitude == 0;
    }
    return value.get<std::int64_t>() % divisor == 0;
}

// Holds the path of a single walk, so each top-level check uses its own object.
class Validation {
public:
    explicit Validation(std::string path) : m_path(std::move(path)) {}

    // Overload resolution on the form picks the check, so a form added to the schema type needs
    // its own check() overload.
    void validate(const JsonValue& value, const JsonSchema& schema) {
        std::visit([&](const auto& form) { check(value, form); }, schema.form());
    }

    // The required value is tested before the list. An absent list allows everything, while an
    // empty one refuses every value.
    void checkAllowedValues(const JsonValue& value, const std::optional<std::vector<JsonValue>>& enumValues,
                            const std::optional<JsonValue>& constValue) {
        if (constValue && !mcp::jsonValuesEqual(value, converted(*constValue))) fail("does not match the required value");
        if (!enumValues) return;
        std::vector<JsonValue> allowed;
        allowed.reserve(enumValues->size());
        // The whole list is converted before the first comparison, so a schema value that JSON
        // cannot carry is reported even when an earlier element would have matched.
        for (const JsonValue& element : *enumValues) allowed.push_back(converted(element));
        for (const JsonValue& element : allowed) {
            if (mcp::jsonValuesEqual(value, element)) return;
        }
        fail("is not one of the allowed values");
    }

private:
    // Appends a path segment for the life of the scope; unwinding restores the path too.
    class Segment {
    public:
        // The length is noted before anything is added. From "$", member assetIds gives
        // "$.assetIds" and index 2 gives "$.assetIds[2]"; the destructors then cut back to 10 and
        // to 1 characters. This works only while segments end in reverse order of their creation,
        // as nested scopes do.
        Segment(std::string& path, std::string_view member) : m_path(path), m_length(path.size()) {
            m_path += '.';
            m_path += member;
        }
        Segment(std::string& path, std::size_t index) : m_path(path), m_length(path.size()) {
            m_path += '[';
            m_path += std::to_string(index);
            m_path += ']';
        }
        ~Segment() { m_path.resize(m_length); }
        Segment(const Segment&) = delete;
        Segment& operator=(const Segment&) = delete;

    private:
        std::string& m_path;
        std::size_t m_length;
    };

    // The error takes a copy of the path at the throw, before unwinding shortens it.
    [[noreturn]] void fail(std::string reason) const { throw MCPToolSchemaValidationError(m_path, std::move(reason)); }

    // A schema value as the protocol layer would read it: through its JSON text.
    JsonValue converted(const JsonValue& schemaValue) const {
        try {
            return mcp::decodeJson(mcp::encodeJson(schemaValue));
        } catch (const mcp::JsonEncodingError&) {
        } catch (const mcp::JsonDecodingError&) {
        }
        // Both handlers above are empty, so an encoding or decoding failure ends here as an
        // ordinary validation error.
        fail("contains an invalid schema value");
    }

    // Allowed values are tested before the type, here and in the other checks that have them, so a
    // value of the wrong type against an enum reports the enum.
    void check(const JsonValue& value, const JsonSchema::Object& form) {
        checkAllowedValues(value, form.enumValues, form.constValue);
        if (!value.is_object()) fail("expected an object");
        // Missing members are reported before any present member is looked at, with the missing
        // name added to the path.
        for (const std::string& name : form.required) {
            if (!value.contains(name)) {
                Segment member(m_path, name);
                fail("is required");
            }
        }
        // Walks the members of the value, not those of the schema, so an absent optional property
        // is not checked at all. A declared property uses its own schema, another name the schema
        // for additional ones; it is refused only when additional properties are set to false.
        for (const auto& [name, member] : value.get_ref<const mcp::JsonObject&>()) {
            Segment segment(m_path, name);
            const auto property = std::find_if(form.properties.begin(), form.properties.end(),
                                               [&](const auto& entry) { return entry.first == name; });
            if (property != form.properties.end()) {
                validate(member, *property->second);
            } else if (const auto* schema = std::get_if<mcp::JsonSchemaPointer>(&form.additionalProperties)) {
                validate(member, **schema);
            } else if (const auto* allowed = std::get_if<bool>(&form.additionalProperties); allowed && !*allowed) {
                fail("is not an allowed property");
            }
        }
    }

    void check(const JsonValue& value, const JsonSchema::Array& form) {
        checkAllowedValues(value, form.enumValues, form.constValue);
        if (!value.is_array()) fail("expected an array");
        const auto& elements = value.get_ref<const mcp::JsonArray&>();
        const auto count = static_cast<std::int64_t>(elements.size());
        if (form.minItems && count < *form.minItems) {
            fail("must contain at least " + std::to_string(*form.minItems) + " items");
        }
        if (form.maxItems && count > *form.maxItems) {
            fail("must contain at most " + std::to_string(*form.maxItems) + " items");
        }
        // Compares each pair once, 6 comparisons for 4 items, so the cost grows with the square of
        // the length. The error names the array, not the repeated item.
        if (form.uniqueItems.value_or(false)) {
            for (std::size_t i = 0; i < elements.size(); ++i) {
                for (std::size_t j = i + 1; j < elements.size(); ++j) {
                    if (mcp::jsonValuesEqual(elements[i], elements[j])) fail("must contain unique items");
                }
            }
        }
        if (!form.items) return;
        for (std::size_t i = 0; i < elements.size(); ++i) {
            Segment segment(m_path, i);
            validate(elements[i], *form.items);
        }
    }

    void check(const JsonValue& value, const JsonSchema::String& form) {
        checkAllowedValues(value, form.enumValues, form.constValue);
        if (!value.is_string()) fail("expected a string");
        const auto& text = value.get_ref<const std::string&>();
        // Characters are counted only when a bound needs them, and by characterCount() rather than
        // by the bytes of the UTF-8 text.
        if (form.minLength || form.maxLength) {
            const std::int64_t length = library::characterCount(QString::fromStdString(text));
            if (form.minLength && length < *form.minLength) {
                fail("must contain at least " + std::to_string(*form.minLength) + " characters");
            }
            if (form.maxLength && length > *form.maxLength) {
                fail("must contain at most " + std::to_string(*form.maxLength) + " characters");
            }
        }
        if (form.pattern) checkPattern(text, *form.pattern);
        // A format is refused whatever the string holds; coming last, it lets the other violations
        // be reported first.
        if (form.format) fail("uses an unsupported schema format");
    }

    void checkPattern(const std::string& text, const std::string& pattern) {
        UErrorCode status = U_ZERO_ERROR;
        UParseError parseError;
        const std::unique_ptr<icu::RegexPattern> compiled(
            icu::RegexPattern::compile(icu::UnicodeString::fromUTF8(pattern), 0, parseError, status));
        // A pattern ICU cannot compile fails the value instead of being skipped.
        if (U_FAILURE(status) || !compiled) fail("uses an unsupported schema pattern");
        // ICU's matcher refers to this string without copying it, so the string must be declared
        // before the matcher and outlive it.
        const icu::UnicodeString subject = icu::UnicodeString::fromUTF8(text);
        const std::unique_ptr<icu::RegexMatcher> matcher(compiled->matcher(subject, status));
        if (U_FAILURE(status) || !matcher) fail("uses an unsupported schema pattern");
        // Searches from the start for a match anywhere: pattern b accepts "abc". A pattern meant
        // for the whole string needs its own anchors.
        const bool found = matcher->find(0, status);
        if (U_FAILURE(status) || !found) fail("does not match the required pattern");
    }

    void check(const JsonValue& value, const JsonSchema::Number& form) {
        checkAllowedValues(value, form.enumValues, form.constValue);
        if (!value.is_number()) fail("expected a number");
        const double number = value.is_number_unsigned()  ? double(value.get<std::uint64_t>())
                              : value.is_number_integer() ? double(value.get<std::int64_t>())
                                                          : value.get<double>();
        // The range tests below would let NaN through, since each comparison with it is false.
        if (!std::isfinite(number)) fail("must be finite");
        if (form.minimum && number < *form.minimum) fail("must be at least " + doubleText(*form.minimum));
        if (form.maximum && number > *form.maximum) fail("must be at most " + doubleText(*form.maximum));
        if (form.exclusiveMinimum && number <= *form.exclusiveMinimum) {
            fail("must be greater than " + doubleText(*form.exclusiveMinimum));
        }
        if (form.exclusiveMaximum && number >= *form.exclusiveMaximum) {
            fail("must be less than " + doubleText(*form.exclusiveMaximum));
        }
        if (form.multipleOf && *form.multipleOf != 0) {
            // Division rarely comes out exact in binary: 0.3 / 0.1 is slightly below 3 and passes
            // within the tolerance, while 0.25 / 0.1 = 2.5 is 0.5 away and fails. A divisor of 0
            // switches the test off.
            const double quotient = number / *form.multipleOf;
            if (std::abs(quotient - std::round(quotient)) > 1e-9) {
                fail("must be a multiple of " + doubleText(*form.multipleOf));
            }
        }
    }

    void check(const JsonValue& value, const JsonSchema::Integer& form) {
        checkAllowedValues(value, form.enumValues, form.constValue);
        // Accepts signed and unsigned integers; a number held as a double is refused even when its
        // value is whole. The bounds are then compared as integers, because a double cannot tell
        // neighbours above 2^53 apart.
        if (!value.is_number_integer()) fail("expected an integer");
        if (form.minimum && compareInteger(value, *form.minimum) < 0) {
            fail("must be at least " + std::to_string(*form.minimum));
        }
        if (form.maximum && compareInteger(value, *form.maximum) > 0) {
            fail("must be at most " + std::to_string(*form.maximum));
        }
        if (form.exclusiveMinimum && compareInteger(value, *form.exclusiveMinimum) <= 0) {
            fail("must be greater than " + std::to_string(*form.exclusiveMinimum));
        }
        if (form.exclusiveMaximum && compareInteger(value, *form.exclusiveMaximum) >= 0) {
            fail("must be less than " + std::to_string(*form.exclusiveMaximum));
        }
        // 0 would divide by zero. Every integer is a multiple of -1, and the lowest 64-bit value %
        // -1 overflows, so that divisor is skipped too.
        if (form.multipleOf && *form.multipleOf != 0 && *form.multipleOf != -1 && !isMultipleOf(value, *form.multipleOf)) {
            fail("must be a multiple of " + std::to_string(*form.multipleOf));
        }
    }

    void check(const JsonValue& value, const JsonSchema::Boolean&) {
        if (!value.is_boolean()) fail("expected a boolean");
    }

    // References are not resolved, so a value checked against one is refused.
    void check(const JsonValue&, const JsonSchema::Reference&) { fail("uses an unsupported schema reference"); }

    // Catches validation errors alone; others go on to the caller. Unwinding has restored the path
    // by then, so the next attempt starts from the same place. The inner reason is dropped, and
    // the callers give their own.
    bool passes(const JsonValue& value, const JsonSchema& schema) {
        try {
            validate(value, schema);
            return true;
        } catch (const MCPToolSchemaValidationError&) {
            return false;
        }
    }

    void check(const JsonValue& value, const JsonSchema::AnyOf& form) {
        // Stops at the first match; an empty list matches nothing and refuses the value.
        for (const auto& schema : form.schemas) {
            if (passes(value, *schema)) return;
        }
        fail("does not match any allowed schema");
    }

    void check(const JsonValue& value, const JsonSchema::AllOf& form) {
        // Called without passes(), so the first violation surfaces with its own path and reason.
        // An empty list accepts everything.
        for (const auto& schema : form.schemas) validate(value, *schema);
    }

    void check(const JsonValue& value, const JsonSchema::OneOf& form) {
        int matches = 0;
        // Every schema must be tried, since a second match is as much a failure as none.
        for (const auto& schema : form.schemas) matches += passes(value, *schema) ? 1 : 0;
        if (matches != 1) fail("must match exactly one allowed schema");
    }

    void check(const JsonValue& value, const JsonSchema::Not& form) {
        if (passes(value, *form.schema)) fail("matches a disallowed schema");
    }

    void check(const JsonValue& value, const JsonSchema::Null&) {
        if (!value.is_null()) fail("expected null");
    }

    // These two forms accept any value; the empty overloads are there for the visit in validate().
    void check(const JsonValue&, const JsonSchema::Empty&) {}
    void check(const JsonValue&, const JsonSchema::Any&) {}

    std::string m_path;
};

} // namespace

// The path is the prefix of every reported place: callTool() passes "$", so a member reads
// "$.name". Returning normally means the value fits.
void MCPToolSchemaValidator::validate(const JsonValue& value, const JsonSchema& schema, const std::string& path) {
    Validation(path).validate(value, schema);
}

void MCPToolSchemaValidator::checkAllowedValues(const JsonValue& value,
                                                const std::optional<std::vector<JsonValue>>& enumValues,
                                                const std::optional<JsonValue>& constValue, const std::string& path) {
    Validation(path).checkAllowedValues(value, enumValues, constValue);
}

} // namespace glimmerdeck::assistant
