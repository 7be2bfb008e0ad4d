#include "sync/records.hpp"

#include "util/base64.hpp"

#include <gtest/gtest.h>

using namespace sharing;

TEST(SpaceFileText, IsPrettyInTheFixedOrderAndReadsBack) {
    SpaceFile s{"quorvel-space",
                1,
                "0b7a6f0e-1c1d-4e2f-8a3b-9c4d5e6f7a8b",
                "Les Prés",
                "AAAAAAAAAAAAAAAAAAAAAA==",
                std::string(64, 'A'),
                1765630000000.0};
    const std::string text = space_file_text(s);
    EXPECT_EQ(text, "{\n"
                    "  \"format\": \"quorvel-space\",\n"
                    "  \"version\": 1,\n"
                    "  \"spaceId\": \"0b7a6f0e-1c1d-4e2f-8a3b-9c4d5e6f7a8b\",\n"
                    "  \"name\": \"Les Prés\",\n"
                    "  \"salt\": \"AAAAAAAAAAAAAAAAAAAAAA==\",\n"
                    "  \"check\": \"" +
                        std::string(64, 'A') +
                        "\",\n"
                        "  \"createdAt\": 1765630000000.0\n"
                        "}");
    EXPECT_EQ(*parse_space_file(text), s);
}

TEST(SpaceFileText, RequiresEveryKeyButTestsNeitherFormatNorVersion) {
    const std::string base =
        R"({"format":"autre","version":2,"spaceId":"s","name":"n","salt":"x","check":"c",)"
        R"("createdAt":5,"extra":[1]})";
    auto ok = parse_space_file(base);
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->format, "autre");
    EXPECT_EQ(ok->created_at, 5.0);
    const std::pair<std::string, std::string> bad[] = {
        {R"({"format":"f","version":1,"spaceId":"s","name":"n","salt":"x","check":"c"})",
         "missing field `createdAt`"},
        {R"({"format":"f","version":-1,"spaceId":"s","name":"n","salt":"x","check":"c","createdAt":1})",
         "u32"},
        {R"({"format":"f","version":1,"spaceId":"s","name":"n","salt":"x","check":"c","createdAt":"1"})",
         "f64"},
        {"{", ""},
    };
    for (const auto& [text, part] : bad) {
        auto r = parse_space_file(text);
        ASSERT_FALSE(r) << text;
        EXPECT_NE(r.error().message.find(part), std::string::npos)
            << text << " => " << r.error().message;
    }
}

TEST(Readme, IsTheTwoLines) {
    EXPECT_EQ(std::string(readme_text),
              "Dossier de partage TVL (Harvelin). Les fichiers sont chiffrés : ne les modifiez "
              "pas.\nPour rejoindre : TVL > Partage > Rejoindre un espace, puis choisissez ce "
              "dossier.\n");
}

TEST(DevicePayload, CompactInOrderAndLenientOnOptionalKeys) {
    DevicePayload p{"a1b2c3d4e5f6", "Poste", "Anne", 12.5, "AAA=", {}};
    EXPECT_EQ(
        device_payload_text(p),
        R"({"deviceId":"a1b2c3d4e5f6","deviceName":"Poste","userName":"Anne","writtenAt":12.5,"update":"AAA="})");
    EXPECT_EQ(*parse_device_payload(device_payload_text(p)), p);
    auto bare = parse_device_payload(R"({"deviceId":"x","update":"AA==","other":1})");
    ASSERT_TRUE(bare);
    EXPECT_EQ(*bare, (DevicePayload{"x", "", "", 0, "AA==", {}}));
    EXPECT_FALSE(parse_device_payload(R"({"deviceId":"x"})"));
    EXPECT_EQ(package_text("d", "u"), R"({"deviceId":"d","update":"u"})");
}

TEST(DevicePayload, TheIdLeftBehindIsWrittenOnlyWhenThereIsOne) {
    DevicePayload p{"a1b2c3d4e5f6", "Poste", "Anne", 12.5, "AAA=", "ffffffffffff"};
    EXPECT_EQ(
        device_payload_text(p),
        R"({"deviceId":"a1b2c3d4e5f6","deviceName":"Poste","userName":"Anne","writtenAt":12.5,"formerDeviceId":"ffffffffffff","update":"AAA="})");
    EXPECT_EQ(*parse_device_payload(device_payload_text(p)), p);
    EXPECT_FALSE(parse_device_payload(R"({"deviceId":"x","update":"AA==","formerDeviceId":3})"));
    EXPECT_FALSE(parse_device_payload(
        R"({"deviceId":"x","update":"AA==","formerDeviceId":"a","formerDeviceId":"b"})"));
}

TEST(Names, SanitizeTrimAndDeviceIds) {
    EXPECT_EQ(trim_white_space(sanitize_space_name(" a/b:c ")), "abc");
    EXPECT_EQ(trim_white_space(sanitize_space_name(" \\/:*?\"<>| ")), "");
    EXPECT_EQ(sanitize_space_name(std::string("a\0b\tc\xc3\xa9", 7)), "ab\tc\xc3\xa9");
    EXPECT_EQ(trim_white_space("\xe3\x80\x80 x y\xc2\xa0\n"), "x y");
    for (std::string bad : {std::string(), std::string("."), std::string(".."), std::string("a/b"),
                            std::string("a\0b", 3)})
        EXPECT_FALSE(is_safe_device_id(bad)) << bad;
    EXPECT_TRUE(is_safe_device_id("a1b2c3d4e5f6"));
    EXPECT_TRUE(is_safe_device_id("..a"));
}
