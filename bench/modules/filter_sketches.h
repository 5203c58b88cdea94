// The closest OpenCV work to the clean-up filters, for the benchmarks that time the filters
// beside it. Each sketch keeps its matrices from call to call (OpenCV reuses their buffers),
// as a filter's host keeps its pages, and answers its result.
#pragma once

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

namespace filtersketch {

// Highlight: the marker colour by hue and saturation, closed over the words, and a copy of
// the page with the band painted white.
struct Highlight {
    const cv::Mat& operator()(const cv::Mat& rgb) {
        cv::cvtColor(rgb, hsv, cv::COLOR_RGB2HSV);
        cv::inRange(hsv, cv::Scalar(0, 80, 80), cv::Scalar(180, 255, 255), mask);
        cv::morphologyEx(mask, mask, cv::MORPH_CLOSE, k5);
        rgb.copyTo(out);
        out.setTo(cv::Scalar(255, 255, 255), mask);
        return out;
    }
    const cv::Mat k5 = cv::Mat::ones(5, 5, CV_8U);
    cv::Mat hsv, mask, out;
};

// Stamp: red by hue and saturation, the mask grown by 4 pixels, and a copy of the page with
// the mask painted in the paper colour.
struct Stamp {
    explicit Stamp(const cv::Scalar& paperColour) : paper(paperColour) {}
    const cv::Mat& operator()(const cv::Mat& rgb) {
        cv::cvtColor(rgb, hsv, cv::COLOR_RGB2HSV);
        cv::inRange(hsv, cv::Scalar(0, 80, 60), cv::Scalar(15, 255, 255), low);
        cv::inRange(hsv, cv::Scalar(165, 80, 60), cv::Scalar(180, 255, 255), high);
        cv::bitwise_or(low, high, mask);
        cv::dilate(mask, mask, k9);
        rgb.copyTo(out);
        out.setTo(paper, mask);
        return out;
    }
    const cv::Scalar paper;
    const cv::Mat k9 = cv::Mat::ones(9, 9, CV_8U);
    cv::Mat hsv, low, high, mask, out;
};

// Hatching: the 5 x 5 median edge test, the pattern's dots as small openings of the binary
// page, and the page rewritten inside the edge mask.
struct Hatching {
    const cv::Mat& operator()(const cv::Mat& rgb) {
        cv::cvtColor(rgb, grey, cv::COLOR_RGB2GRAY);
        cv::medianBlur(grey, med, 5);
        cv::subtract(med, grey, diff);
        cv::compare(diff, 15, edge, cv::CMP_GE);
        cv::threshold(grey, ink, 128, 255, cv::THRESH_BINARY_INV);
        cv::morphologyEx(ink, opened, cv::MORPH_OPEN, k3);
        cv::bitwise_and(ink, edge, dots);
        cv::bitwise_or(opened, dots, out);
        return out;
    }
    const cv::Mat k3 = cv::Mat::ones(3, 3, CV_8U);
    cv::Mat grey, med, diff, edge, ink, opened, dots, out;
};

}  // namespace filtersketch
