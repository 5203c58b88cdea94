/*
 * Checks the table that maps capability ids to their objects, and the lists that must agree with
 * it: the model's supported ids, the enabled ids and the reset order. Lookup depends on the table
 * being sorted by id, and a full reset on the order of its list, so both orders are tested along
 * with the counts.
 */
#include <gtest/gtest.h>

#include <set>

#include "capabilities/CapabilityTable.h"
#include "capabilities/ModelValues.h"

namespace {

TEST(CapabilityTable, MapsEveryIdOnceAndSharesOnlyTheOverscanObject) {
    size_t count = 0;
    const vq::CapabilityEntry* table = vq::CapabilityTable(&count);
    ASSERT_EQ(count, 156u);
    std::set<const CCapability*> objects;
    for (size_t i = 0; i < count; ++i) {
        if (i) {
            EXPECT_LT(table[i - 1].wId, table[i].wId);  // the lookup relies on id order
        }
        EXPECT_EQ(vq::GetCapabilityObject(table[i].wId), table[i].pObject);
        objects.insert(table[i].pObject);
    }
    // One fewer than the 156 ids, because ICAP_OVERSCAN and CAP_EXT_FRAME share an object.
    EXPECT_EQ(objects.size(), 155u);
    EXPECT_EQ(vq::GetCapabilityObject(ICAP_OVERSCAN), vq::GetCapabilityObject(CAP_EXT_FRAME));
    EXPECT_EQ(vq::GetCapabilityObject(0x8004), nullptr);
    // Only the low 16 bits of the id take part in the lookup.
    EXPECT_EQ(vq::GetCapabilityObject(0x10000 | ICAP_PIXELTYPE), vq::GetCapabilityObject(ICAP_PIXELTYPE));
}

TEST(CapabilityTable, EnablingListsAndResetOrder) {
    for (WORD i = 0; i < vq::model::kSupportedCaps.wCount; ++i)
        EXPECT_NE(vq::GetCapabilityObject(vq::model::kSupportedCaps.wIds[i]), nullptr);
    EXPECT_TRUE(vq::IsCapabilityEnabled(CAP_FEEDPAGE));
    // Enabled does not imply mapped: 0x8004 has no object in the table.
    EXPECT_TRUE(vq::IsCapabilityEnabled(0x8004));
    EXPECT_FALSE(vq::IsCapabilityEnabled(CAP_ENDORSER));
    EXPECT_FALSE(vq::IsCapabilityEnabled(ICAP_TIMEFILL));

    std::set<WORD> reset;
    const WORD* order = vq::ResetOrder();
    size_t n = 0;
    // The list has no count and ends at 0xFFFF.
    for (; order[n] != 0xFFFF; ++n) reset.insert(order[n]);
    EXPECT_EQ(n, 152u);
    EXPECT_EQ(order[0], CAP_EXT_TWCPLLEVEL);
    for (int skipped : {CAP_SERIALNUMBER, CAP_AUTOMATICSENSEMEDIUM, ICAP_SUPPORTEDEXTIMAGEINFO,
                        CAP_EXT_VERTLINEMASK_ENABLED})
        EXPECT_EQ(reset.count(static_cast<WORD>(skipped)), 0u);
    // The id must be in the list, as the search does not stop at the end mark.
    auto position = [&](WORD id) {
        size_t i = 0;
        while (order[i] != id) ++i;
        return i;
    };
    EXPECT_LT(position(ICAP_PIXELTYPE), position(ICAP_BITDEPTH));
    EXPECT_LT(position(ICAP_UNITS), position(ICAP_XRESOLUTION));
}

}  // namespace
