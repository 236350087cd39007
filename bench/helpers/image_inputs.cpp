// Writes the inputs of bench/image_bench.sh: a photograph-like RGB image (smooth gradients with a little
// noise, as camera pictures have) of WIDTH × HEIGHT pixels, as a JPEG (quality 90) and as a PNG (libpng's
// default compression).
//
//   image_inputs WIDTH HEIGHT OUT.jpg OUT.png

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include <jpeglib.h>
#include <png.h>

// Fills one interleaved 8-bit RGB buffer from sine and cosine gradients plus noise, then passes
// the same rows to libjpeg and after that to libpng, so both files start from identical pixels.
// The buffer stays unchanged once filled, and each encoder keeps its own state and output file. A
// wrong argument count prints the usage line and returns 2.
int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: image_inputs WIDTH HEIGHT OUT.jpg OUT.png\n");
        return 2;
    }
    const unsigned width = std::atoi(argv[1]), height = std::atoi(argv[2]);
    std::vector<std::uint8_t> pixels(std::size_t{width} * height * 3);
    // The fixed seed repeats the noise for a given size and standard library, so timings on
    // regenerated inputs stay comparable.
    std::mt19937 random(1);
    std::uniform_int_distribution<int> noise(-6, 6);
    for (unsigned y = 0; y < height; ++y)
        for (unsigned x = 0; x < width; ++x) {
            // Widening to size_t comes before the multiplication, so large images do not wrap in
            // 32 bits. At width 100, x = 2, y = 1 gives (100 + 2) * 3 = 306.
            std::uint8_t* p = &pixels[(std::size_t{y} * width + x) * 3];
            const double u = double(x) / width, v = double(y) / height;
            const double base[3] = {200 * u + 40 * std::sin(9 * v), 180 * v + 30 * std::cos(7 * u),
                                    128 + 100 * std::sin(5 * (u + v))};
            // Red can reach about -46 before clamping (u = 0, sine at -1, noise -6), and
            // converting a negative double to uint8_t is undefined.
            for (int c = 0; c < 3; ++c)
                p[c] = static_cast<std::uint8_t>(std::clamp(base[c] + noise(random), 0.0, 255.0));
        }

    jpeg_compress_struct cinfo{};
    jpeg_error_mgr error{};
    cinfo.err = jpeg_std_error(&error);
    jpeg_create_compress(&cinfo);
    FILE* jpeg = std::fopen(argv[3], "wb");
    jpeg_stdio_dest(&cinfo, jpeg);
    cinfo.image_width = width;
    cinfo.image_height = height;
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    // The defaults depend on in_color_space, so that is set first; the quality follows because the
    // defaults would overwrite it.
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 90, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    // jpeg_write_scanlines advances next_scanline itself, which ends the loop.
    while (cinfo.next_scanline < height) {
        JSAMPROW row = &pixels[std::size_t{cinfo.next_scanline} * width * 3];
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    std::fclose(jpeg);

    FILE* png_file = std::fopen(argv[4], "wb");
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_init_io(png, png_file);
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (unsigned y = 0; y < height; ++y)
        png_write_row(png, &pixels[std::size_t{y} * width * 3]);
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    std::fclose(png_file);
    return 0;
}
