/*
 * Walks a HID report descriptor item by item, tracking the global report size, count and id. It
 * adds up the bits of each Input and Output main item per report id. The longest report of each
 * kind becomes a byte length with one byte for the id.
 */
#include "devices/HidReportDescriptor.h"

#include <map>
#include <vector>

namespace {

struct GlobalState {
    quint32 reportSize = 0;
    quint32 reportCount = 0;
    int reportId = 0;
};

// Main and global item tags (bits 7..4 of the prefix).
constexpr int kInput = 0x8;
constexpr int kOutput = 0x9;
constexpr int kReportSize = 0x7;
// Same tag value as kInput; the item type, main or global, keeps them apart.
constexpr int kReportId = 0x8;
constexpr int kReportCount = 0x9;
constexpr int kPush = 0xA;
constexpr int kPop = 0xB;

int lengthOf(const std::map<int, quint64> &bits)
{
    quint64 longest = 0;
    for (const auto &[id, count] : bits)
        longest = std::max(longest, count);
    if (longest == 0)
        return 0;
    // Rounds bits up to whole bytes and adds the report id byte: 8 fields of 8 bits plus 4 of 1
    // bit make 68 bits, (68 + 7) / 8 = 9, so 10 bytes.
    return int((longest + 7) / 8) + 1;
}

}  // namespace

HidReportLengths HidReportDescriptor::lengths(const QByteArray &descriptor)
{
    HidReportLengths result;
    GlobalState global;
    std::vector<GlobalState> stack;
    std::map<int, quint64> inputBits;
    std::map<int, quint64> outputBits;

    int pos = 0;
    const int size = int(descriptor.size());
    while (pos < size) {
        const quint8 prefix = quint8(descriptor.at(pos));
        // A long item carries no report fields and is skipped whole: prefix, size byte, tag byte,
        // then its data.
        if (prefix == 0xFE) {  // long item: data size in the next byte, then the long tag
            if (pos + 1 >= size)
                break;
            pos += 3 + quint8(descriptor.at(pos + 1));
            continue;
        }
        int dataSize = prefix & 0x3;
        // Size code 3 means four data bytes.
        if (dataSize == 3)
            dataSize = 4;
        if (pos + 1 + dataSize > size)
            break;
        quint32 value = 0;
        for (int i = 0; i < dataSize; ++i)
            value |= quint32(quint8(descriptor.at(pos + 1 + i))) << (8 * i);
        const int type = (prefix >> 2) & 0x3;
        const int tag = prefix >> 4;
        pos += 1 + dataSize;

        if (type == 0) {  // main
            // Each main item uses the global state as it stands, so Report Size and Count must
            // come before it; nothing resets them between main items.
            const quint64 bits = quint64(global.reportSize) * global.reportCount;
            if (tag == kInput)
                inputBits[global.reportId] += bits;
            else if (tag == kOutput)
                outputBits[global.reportId] += bits;
        } else if (type == 1) {  // global
            switch (tag) {
            case kReportSize:
                global.reportSize = value;
                break;
            case kReportId:
                global.reportId = int(value);
                // Any Report ID item marks the interface as numbering its reports.
                result.numbered = true;
                break;
            case kReportCount:
                global.reportCount = value;
                break;
            case kPush:
                stack.push_back(global);
                break;
            case kPop:
                // A Pop without a matching Push leaves the state as it is.
                if (!stack.empty()) {
                    global = stack.back();
                    stack.pop_back();
                }
                break;
            default:
                break;
            }
        }
    }
    result.input = lengthOf(inputBits);
    result.output = lengthOf(outputBits);
    return result;
}
