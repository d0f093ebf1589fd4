/*
 * Turns the collected products, microphones and outputs into one string, either as aligned tables
 * for reading or as a JSON object. The table path builds rows of text and gives each section to
 * one shared layout helper, which cleans and measures the cells before it joins them. The JSON
 * path writes its fields directly and quotes the strings instead. Neither path changes the list.
 */
#include "kmVox/CVoxDeviceList.h"

#include <algorithm>

#include "kmSupport/kmConvert.h"
#include "kmVox/kmVoxJson.h"

namespace {

// Characters of UTF-8 text (bytes that do not continue a sequence).
size_t Width(const std::string& text) {
    // Continuation bytes have the form 10xxxxxx, so "é" (C3 A9) counts as 1: A9 & C0 is 80 and is
    // skipped.
    return static_cast<size_t>(std::count_if(
        text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

using Row = std::vector<std::string>;

// A title line, then the header and the rows with two blanks between columns;
// the last column is not padded.
// Names come from devices and the sound server: they reach the terminal without
// control characters.
std::string Table(const std::string& title, const Row& header, std::vector<Row> rows) {
    // Cleaning comes before measuring, so that the widths fit the text that is printed. The rows
    // are a copy, and the caller's stay as they were.
    for (Row& row : rows)
        for (std::string& cell : row)
            cell = kmPrintableUtf8(cell);
    std::vector<size_t> widths(header.size(), 0);
    const auto measure = [&widths](const Row& row) {
        // A row must not have more cells than the header, because widths has one entry for each
        // header cell.
        for (size_t c = 0; c < row.size(); ++c)
            widths[c] = std::max(widths[c], Width(row[c]));
    };
    measure(header);
    for (const Row& row : rows)
        measure(row);
    const auto line = [&widths](const Row& row) {
        std::string out = " ";
        for (size_t c = 0; c < row.size(); ++c) {
            out += " " + row[c];
            // The padding adds one blank and the next cell brings another: "abc" in a column 7
            // wide gets 7 - 3 + 1 = 5 blanks, then 1. The subtraction cannot wrap below zero,
            // since each width is the largest in its column.
            if (c + 1 < row.size())
                out += std::string(widths[c] - Width(row[c]) + 1, ' ');
        }
        return out + "\n";
    };
    std::string out = title + " (" + std::to_string(rows.size()) + ")\n";
    // An empty section is just its title with "(0)", without a header.
    if (rows.empty())
        return out;
    out += line(header);
    for (const Row& row : rows)
        out += line(row);
    return out;
}

} // namespace

std::string CVoxDeviceList::FormatTable() const {
    std::vector<Row> rows;
    for (const kmVoxProduct& p : products)
        rows.push_back({p.deviceName, p.friendlyName, std::to_string(p.api), std::to_string(p.fw), p.editor});
    std::string out = Table("Products", {"Product", "Display name", "API", "FW", "Editor"}, rows);

    rows.clear();
    for (const kmVoxMicrophone& m : microphones)
        rows.push_back({m.serial, m.product, m.friendlyName, std::to_string(m.api), std::to_string(m.fw),
                        m.hasEndpoint ? m.endpointId + "  " + m.endpointName : std::string("none")});
    out += "\n" + Table("Microphones", {"Serial", "Product", "Display name", "API", "FW", "Endpoint"}, rows);

    rows.clear();
    for (const kmVoxOutput& o : outputs)
        rows.push_back({std::to_string(o.index), o.name, o.endpointId});
    out += "\n" + Table("Outputs", {"#", "Name", "Endpoint"}, rows);
    return out;
}

std::string CVoxDeviceList::FormatJson() const {
    const auto q = kmVoxJsonQuote;
    std::string out = "{\"products\": [";
    for (size_t i = 0; i < products.size(); ++i) {
        const kmVoxProduct& p = products[i];
        // The separator goes before every element but the first, so no comma trails and an empty
        // list stays a valid array.
        out += i ? ",\n  " : "\n  ";
        out += "{\"device_name\": " + q(p.deviceName) + ", \"friendly_name\": " + q(p.friendlyName) +
               ", \"api\": " + std::to_string(p.api) + ", \"fw\": " + std::to_string(p.fw) +
               ", \"editor\": " + q(p.editor) + "}";
    }
    out += "],\n \"microphones\": [";
    for (size_t i = 0; i < microphones.size(); ++i) {
        const kmVoxMicrophone& m = microphones[i];
        out += i ? ",\n  " : "\n  ";
        out += "{\"serial\": " + q(m.serial) + ", \"product\": " + q(m.product) +
               ", \"friendly_name\": " + q(m.friendlyName) + ", \"manufacturer\": " + q(m.manufacturer) +
               ", \"api\": " + std::to_string(m.api) + ", \"fw\": " + std::to_string(m.fw) +
               ", \"endpoint\": " +
               (m.hasEndpoint ? "{\"id\": " + q(m.endpointId) + ", \"name\": " + q(m.endpointName) + "}"
                              : std::string("null")) +
               "}";
    }
    out += "],\n \"outputs\": [";
    for (size_t i = 0; i < outputs.size(); ++i) {
        const kmVoxOutput& o = outputs[i];
        out += i ? ",\n  " : "\n  ";
        out += "{\"index\": " + std::to_string(o.index) + ", \"name\": " + q(o.name) +
               ", \"id\": " + q(o.endpointId) + "}";
    }
    return out + "]}\n";
}
