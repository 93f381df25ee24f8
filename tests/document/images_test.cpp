/*
 * Tests the store of image files kept in a document's working folder: the name checks,
 * content-named writes under its assets subfolder, copies between folders, the lookup of a
 * key-and-name reference, and the blocking commands built on these. Each test makes its own
 * temporary folder or test app, so no files pass between tests. Images are named by the SHA-256
 * hex of their bytes plus a lower-case extension, so equal bytes with an equal extension map to
 * one file, and the tests use that to show a second store writes nothing. Failures are checked by
 * their full message text, so any change of wording must be made here as well.
 */
#include "src/document/cache.h"
#include "src/document/images.h"
#include "tests/document/support.h"

#include <gtest/gtest.h>

using namespace vellora::document;
using namespace vellora::document::testing;
namespace cache = vellora::document::cache;

// The cases fix the accepted shape: 64 lower-case characters (63 or 65 fail), one dot, then an
// extension of one to eight lower-case letters or digits; upper case, a second dot, a path part, a
// dash, a nine-letter or an empty extension and an empty name all fail.
TEST(AssetName, AcceptsOnlyHashDotShortLowerCaseExtension) {
    std::string const hash(64, 'a');
    for (auto const& [name, valid] : std::vector<std::pair<std::string, bool>> {
             { hash + ".png", true }, { hash + ".12345678", true }, { hash + ".PNG", false }, { hash + ".", false }, { hash + ".abcdefghi", false },
             { hash + ".png.gz", false }, { hash.substr(1) + ".png", false }, { hash + "a.png", false }, { "A" + hash.substr(1) + ".png", false },
             { "../" + hash + ".png", false }, { hash + ".p-g", false }, { "", false } }) {
        SCOPED_TRACE(name);
        EXPECT_EQ(is_asset_name(name), valid);
    }
    // The extension check applies the same one-to-eight lower-case letter-or-digit rule and takes
    // no leading dot, so a caller passes "png", not ".png".
    for (auto const& [extension, valid] : std::vector<std::pair<std::string, bool>> {
             { "png", true }, { "jpeg", true }, { "tiff", true }, { "a1b2c3d4", true }, { "PNG", false }, { "", false }, { "jpg!", false },
             { "abcdefghi", false }, { ".png", false } }) {
        SCOPED_TRACE(extension);
        EXPECT_EQ(is_image_extension(extension), valid);
    }
}

TEST(StoreAsset, NamesBytesByContentAndWritesEachNameOnce) {
    TempDir folder;
    fs::create_directory(folder / "assets");
    // store_asset is given the working folder, not its assets subfolder, and answers only the file
    // name, which the later reads join under folder/assets.
    auto const first = store_asset(folder.path(), "image bytes", "png");
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(*first, sha256_hex("image bytes") + ".png");
    // The write time is kept so that the second store of the same bytes can be shown to leave the
    // file untouched rather than write it again.
    auto const written = fs::last_write_time(folder / "assets" / *first);
    EXPECT_EQ(store_asset(folder.path(), "image bytes", "png").value(), *first);
    EXPECT_EQ(fs::last_write_time(folder / "assets" / *first), written);
    // The same bytes with another extension get a separate name and file, which is why three files
    // exist once the empty content is stored too.
    EXPECT_EQ(store_asset(folder.path(), "image bytes", "jpg").value(), sha256_hex("image bytes") + ".jpg");
    // Empty content is accepted and still gets a full 64-character name.
    EXPECT_EQ(store_asset(folder.path(), "", "gif").value(), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855.gif");
    EXPECT_EQ(names_in(folder / "assets").size(), 3u);

    // A folder under the name is not an image in place.
    fs::create_directories(folder / "assets" / (sha256_hex("blocked") + ".png") / "inner");
    auto const blocked = store_asset(folder.path(), "blocked", "png");
    ASSERT_FALSE(blocked.has_value());
    // Only the start of the message is fixed; the rest is the system's error text for the failed
    // write.
    EXPECT_TRUE(blocked.error().starts_with("Failed to write the document's working copy: ")) << blocked.error();
}

TEST(ImportAssetFile, StoresTheFilesBytesOrSaysItCannotReadThem) {
    TempDir folder;
    fs::create_directory(folder / "assets");
    write_file(folder / "picture.webp", "webp bytes");
    // The stored name comes from the file's bytes, not from its own name, so the source file name
    // plays no part.
    EXPECT_EQ(import_asset_file(folder.path(), folder / "picture.webp", "webp").value(), sha256_hex("webp bytes") + ".webp");
    // A missing file gives the read message followed by the system's error text.
    EXPECT_EQ(import_asset_file(folder.path(), folder / "missing.png", "png").error(), "Failed to read the image: No such file or directory");
}

TEST(CopyAsset, CopiesWholeThroughATemporaryFileUnlessTheTargetHasIt) {
    TempDir source, target;
    fs::create_directory(source / "assets");
    fs::create_directory(target / "assets");
    // A 1 MiB payload (1 << 20 = 1048576 bytes) is compared whole after the copy, so a copy that
    // stopped early would show.
    std::string const name = store_asset(source.path(), std::string(1 << 20, 'c'), "png").value();

    ASSERT_TRUE(copy_asset(source.path(), target.path(), name).has_value());
    EXPECT_EQ(read_file(target / "assets" / name), std::string(1 << 20, 'c'));
    // Only the content name is left in the target, so no temporary file from the copy remains
    // beside it.
    EXPECT_EQ(names_in(target / "assets"), std::vector<std::string> { name });
    // In place already: the source is not looked at.
    fs::remove(source / "assets" / name);
    // The source file is gone, so this success shows the target's own copy is found first; copying
    // a folder onto itself also succeeds.
    EXPECT_TRUE(copy_asset(source.path(), target.path(), name).has_value());
    EXPECT_TRUE(copy_asset(target.path(), target.path(), name).has_value());
    std::string const other = sha256_hex("other") + ".png";
    // A name present in neither folder is reported as unavailable, not as a read failure.
    EXPECT_EQ(copy_asset(source.path(), target.path(), other).error(), "The image is no longer available.");

    // A copy that cannot be made leaves nothing under the content name.
    write_file(source / "assets" / other, "other");
    // This part runs only where set_immutable reports that it could lock the folder; elsewhere it
    // is skipped.
    if (set_immutable(target / "assets", true)) {
        auto const failed = copy_asset(source.path(), target.path(), other);
        // The lock is lifted before any assertion, so a failing ASSERT cannot leave a folder that
        // TempDir is unable to remove.
        set_immutable(target / "assets", false);
        ASSERT_FALSE(failed.has_value());
        EXPECT_EQ(failed.error(), "Failed to copy the image: Operation not permitted");
        // After the failed copy the target still holds just the first image, with no partial file
        // under either name.
        EXPECT_EQ(names_in(target / "assets"), std::vector<std::string> { name });
    }
}

// The key and name are checked by their shape first; only a well-formed reference is looked up,
// and a missing file gets a different message.
TEST(ResolveAssetReference, ChecksTheReferenceThenFindsTheFile) {
    TestApp app;
    // key_for_path gives the working-folder key for a document path, and ensure_working_folder
    // makes that folder under the app's data directory and answers its path.
    std::string const key = cache::key_for_path("/a.vellor");
    fs::path const folder = cache::ensure_working_folder(app, key).value();
    std::string const name = store_asset(folder, "bytes", "png").value();
    std::string const hash = name.substr(0, 64);
    EXPECT_EQ(resolve_asset_reference(app, key, name).value(), folder / "assets" / name);
    std::string upper_key = key;
    for (auto& c : upper_key)
        c = static_cast<char>(std::toupper(c));
    // The key must match key_for_path's lower-case form and length, so an upper-cased, one-shorter
    // or one-longer key fails, as do names that is_asset_name would reject.
    for (auto const& [bad_key, bad_name] : std::vector<std::pair<std::string, std::string>> {
             { upper_key, name }, { key.substr(1), name }, { key + "0", name }, { key, "A" + name.substr(1) }, { key, hash + ".abcdefghi" },
             { key, hash + "." }, { key, hash + ".png.png" } }) {
        SCOPED_TRACE(bad_key + " " + bad_name);
        EXPECT_EQ(resolve_asset_reference(app, bad_key, bad_name).error(), "The image reference is malformed.");
    }
    // A well-formed key for a document without this image, or the right hash with another
    // extension, both count as missing rather than malformed.
    EXPECT_EQ(resolve_asset_reference(app, cache::key_for_path("/b.vellor"), name).error(), "The image is no longer available.");
    EXPECT_EQ(resolve_asset_reference(app, key, hash + ".jpg").error(), "The image is no longer available.");
    // With the data directory failing, a valid reference gets the lookup failure in place of a
    // path.
    app.data_fails = true;
    EXPECT_EQ(resolve_asset_reference(app, key, name).error(), "Failed to locate the application data directory: unknown path");
}

TEST(ImageCommands, CheckTheirInputsBeforeMakingAFolderAndAnswerTheTargetsReference) {
    TestApp app;
    for (auto const* extension : { "PNG", "", "jpg!", "abcdefghi" }) {
        SCOPED_TRACE(extension);
        // The extension is checked before the bytes or the source path are used, so even a path to
        // nothing gives the type message.
        EXPECT_EQ(add_document_asset_blocking(app, "/n.vellor", extension, "x").error(), "Unsupported image type.");
        EXPECT_EQ(import_document_asset_blocking(app, "/n.vellor", "/nothing", extension).error(), "Unsupported image type.");
    }
    // No documents folder exists after these rejections, so none of them created a working folder.
    EXPECT_FALSE(fs::exists(app.documents()));

    // A Windows-style path is taken as a plain string; its key is fixed here, so any change to how
    // keys are made shows up in this test.
    auto const added = add_document_asset_blocking(app, "D:\\work\\note.vellor", "png", "pixels");
    ASSERT_TRUE(added.has_value());
    EXPECT_EQ(added->key, "6d159b9db47181d4f82d08a7d33bdb13");
    EXPECT_EQ(added->name, sha256_hex("pixels") + ".png");

    std::string const name = added->name;
    // Copying takes the source document's key and the target document's path; a malformed key or
    // name is rejected before any lookup.
    for (auto const& [from, asset] : std::vector<std::pair<std::string, std::string>> {
             { added->key.substr(1), name }, { "6D159B9DB47181D4F82D08A7D33BDB13", name }, { added->key, name.substr(1) }, { added->key, name.substr(0, 64) + ".PNG" } }) {
        SCOPED_TRACE(from + " " + asset);
        EXPECT_EQ(copy_document_asset_blocking(app, from, "/target.vellor", asset).error(), "The image reference is malformed.");
    }
    // A well-formed key with no such image is reported missing, and the target's working folder is
    // not made.
    EXPECT_EQ(copy_document_asset_blocking(app, cache::key_for_path("/never.vellor"), "/target.vellor", name).error(), "The image is no longer available.");
    EXPECT_FALSE(fs::exists(app.documents() / cache::key_for_path("/target.vellor")));

    auto const copied = copy_document_asset_blocking(app, added->key, "/target.vellor", name);
    ASSERT_TRUE(copied.has_value());
    // The answer is the target's key with the unchanged content name, written as key then name.
    EXPECT_EQ(copied->to_json(), "{\"key\":\"" + cache::key_for_path("/target.vellor") + "\",\"name\":\"" + name + "\"}");
    EXPECT_EQ(read_file(app.documents() / copied->key / "assets" / name), "pixels");
}
