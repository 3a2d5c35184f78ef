#include "platform/IndexedArray.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// An error of its own, as a caller gives one (the tariff periods do).
struct NoSuchDoor : std::out_of_range {
    NoSuchDoor(int index, int, int) : std::out_of_range("no door " + std::to_string(index)) {}
};

}  // namespace

// Every index is checked, through [] and at alike: the elements First..Last are the array's,
// and any other index throws the array's error, never reading a neighbour.
TEST(IndexedArray, ItsOwnIndexesOnlyAndTheErrorNamesTheIndex)
{
    using Three = IndexedArray<int, 1, 3>;
    Three byNumber;
    for (int i = 1; i <= 3; ++i)
        byNumber[i] = i * 10;
    EXPECT_EQ(byNumber.at(1), 10);
    EXPECT_EQ(byNumber[3], 30);
    const Three &readOnly = byNumber;

    for (int outside : {0, 4, -1}) {
        SCOPED_TRACE(outside);
        try {
            byNumber[outside] = 1;
            ADD_FAILURE() << "no error";
        } catch (const IndexOutOfRange &e) {
            EXPECT_EQ(std::string(e.what()), "index " + std::to_string(outside) + " is outside 1 to 3");
        }
        EXPECT_THROW(readOnly.at(outside), IndexOutOfRange);
    }

    IndexedArray<bool, 0, 2, NoSuchDoor> doors{};
    EXPECT_FALSE(doors[0]);
    EXPECT_THROW(doors[3], NoSuchDoor);
}
