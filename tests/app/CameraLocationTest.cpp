/*
 * Checks which ports CCameraLocation says a location names: a folder path or file URI against a
 * mounted card ("disk:" ports), a gphoto2 URI against a USB port found through a fake sysfs and
 * udev database, and a simulator folder against a camera folder's name. Most cases only assert
 * whether Closeness is positive; the nested-mount test compares two closeness values. ExpectNames
 * puts each test's temporary folder in place of "@" before it builds the location.
 */
#include "CameraLocation.h"

#include "ScopedEnv.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;

// One table row: the location text, the port text to score, and whether the location should name
// that port.
struct Case {
  const char* location;
  const char* port;
  bool names;
};

// Replaces only the first "@" in each string. With the default empty root an "@" simply vanishes,
// which the gphoto2 rows rely on, since they contain none. For example, "disk:@/My Card" with root
// "/tmp/x" becomes "disk:/tmp/x/My Card".
void ExpectNames(const Case& c, const std::string& root = "", const UsbDeviceFolders& usb = {}) {
  std::string location = c.location;
  std::string port = c.port;
  // "@" stands for the test's folder in both.
  if (const std::size_t at = location.find('@'); at != std::string::npos)
    location.replace(at, 1, root);
  if (const std::size_t at = port.find('@'); at != std::string::npos) port.replace(at, 1, root);
  // Puts the substituted pair in any failure message, since one loop runs every row.
  SCOPED_TRACE(location + " / " + port);
  // Any positive closeness counts as naming the port; zero or less counts as not naming it.
  EXPECT_EQ(CCameraLocation(location, usb).Closeness(port) > 0, c.names);
}

TEST(CameraLocation, AFolderOrFileUriNamesTheCardMountedAtOrAboveIt) {
  TempDir dir;
  // Real folders and a link are made because the cases expect links and ".." to be resolved on the
  // disk, while a folder that does not exist ("gone") is still compared by its text.
  fs::create_directories(dir / "My Card/DCIM/100CANON");
  fs::create_directories(dir / "CARD2");
  fs::create_symlink(dir / "My Card", dir / "link");
  const Case cases[] = {
      {"@/My Card", "disk:@/My Card", true},
      {"@/My Card/", "disk:@/My Card", true},
      {"@/My Card/DCIM/100CANON", "disk:@/My Card", true},
      {"file://@/My%20Card", "disk:@/My Card", true},
      {"file://localhost@/My%20Card/DCIM", "disk:@/My Card", true},
      {"@/link/DCIM", "disk:@/My Card", true},          // a link is followed
      {"@/My Card/../CARD2", "disk:@/My Card", false},  // and ".." too
      {"@/My Card", "disk:@/My", false},                // a name's start is not a folder
      {"@", "disk:@/My Card", false},                   // above the card
      {"@/gone/DCIM", "disk:@/gone", true},             // an unmounted folder still reads
      {"file://otherhost@/My%20Card", "disk:@/My Card", false},
      {"file://@/My%2", "disk:@/My", false},  // a broken escape
      {"mtp://Canon_EOS/", "disk:/", false},
      {"@/My Card", "usb:001,004", false},
  };
  for (const Case& c : cases) ExpectNames(c, dir.path().string());
}

TEST(CameraLocation, TheDeepestOfNestedMountPointsIsClosest) {
  TempDir dir;
  fs::create_directories(dir / "outer/inner/DCIM");
  const CCameraLocation location((dir / "outer/inner/DCIM").string());
  // Both mount points contain the location, and the deeper one must score higher, so it is the one
  // chosen.
  EXPECT_GT(location.Closeness("disk:" + (dir / "outer/inner").string()),
            location.Closeness("disk:" + (dir / "outer").string()));
}

TEST(CameraLocation, AGPhotoUriNamesTheUsbCameraByPortOrByUdevId) {
  // A fake sysfs with two cameras: one described only by its texts (no udev running), one
  // whose id comes from udev's database.
  TempDir sys;
  // Camera 1-1's bus and device numbers make port "usb:001,004". Its manufacturer, product and
  // serial texts make the id in the URI rows: outer blanks trimmed, a run of spaces turned into
  // one underscore, and "+" percent-escaped.
  sys.write("devices/1-1/busnum", "1\n");
  sys.write("devices/1-1/devnum", "4\n");
  sys.write("devices/1-1/manufacturer", "Canon Inc.\n");
  sys.write("devices/1-1/product", " Canon  Digital Camera+ \n");
  sys.write("devices/1-1/serial", "C767A3D5\n");
  sys.write("devices/1-1:1.0/bInterfaceClass", "06\n");
  sys.write("devices/2-3/busnum", "2\n");
  sys.write("devices/2-3/devnum", "12\n");
  // The dev file's numbers lead to udev's database entry, whose ID_SERIAL line gives the second
  // camera's id; the "04b0_0421" row expects the vendor and product files not to name it.
  sys.write("devices/2-3/dev", "189:139\n");
  sys.write("devices/2-3/idVendor", "04b0\n");
  sys.write("devices/2-3/idProduct", "0421\n");
  sys.write("udev/c189:139", "I:123\nE:ID_SERIAL=Nikon_Corp._D90_000123\nG:uaccess\n");
  const UsbDeviceFolders usb{(sys / "devices").string(), (sys / "udev").string()};
  const Case cases[] = {
      {"gphoto2://[usb:001,004]/", "usb:001,004", true},
      {"gphoto2://[usb:001,004]", "usb:1,4", true},
      {"gphoto2://%5Busb%3A001%2C004%5D/store_00010001", "usb:001,004", true},
      {"gphoto2://[usb:001,004]/", "usb:001,005", false},
      {"gphoto2://[usb:001,004]/", "disk:/", false},
      {"gphoto2://Canon_Inc._Canon_Digital_Camera%2B_C767A3D5/", "usb:001,004", true},
      {"gphoto2://Canon_Inc._Canon_Digital_Camera%2B_C767A3D5/", "usb:002,012", false},
      {"gphoto2://Nikon_Corp._D90_000123/DCIM", "usb:002,012", true},
      {"gphoto2://04b0_0421/", "usb:002,012", false},  // udev's id wins over the texts
      {"gphoto2://Canon_PowerShot_usb_002_012/", "usb:002,012", true},
      {"gphoto2://Unknown_Camera/", "usb:001,004", false},
      {"gphoto2://[usb:1234,004]/", "usb:1234,004", false},
  };
  for (const Case& c : cases) ExpectNames(c, "", usb);
}

TEST(CameraLocation, ASimulatedCameraIsItsFolderOnTheBus) {
  TempDir bus;
  fs::create_directories(bus / "S45/CF/DCIM");
  fs::create_directories(bus / "S4");
  // Points the simulator at this test's bus folder. There a port is a camera folder's name, and a
  // location must lie at or below that folder; ".." and the bus folder itself name nothing.
  const ScopedEnv simulator("CDSDK_SIMULATOR", bus.path().string());
  const Case cases[] = {
      {"@/S45", "S45", true}, {"file://@/S45/CF/DCIM", "S45", true},
      {"@/S45", "S4", false}, {"@", "S45", false},
      {"@/S45", "..", false},
  };
  for (const Case& c : cases) ExpectNames(c, bus.path().string());
}

}  // namespace
