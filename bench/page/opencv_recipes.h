// The page benchmarks' OpenCV recipe for the document position and the deskewed cut: Otsu
// on the grey page, the largest outer contour, its rotated rectangle, and the page turned
// upright into that rectangle's size.
#pragma once

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <vector>

namespace pagebench {

inline cv::RotatedRect PageRect(const cv::Mat& rgb) {
    cv::Mat grey, bw;
    cv::cvtColor(rgb, grey, cv::COLOR_RGB2GRAY);
    cv::threshold(grey, bw, 0, 255, cv::THRESH_BINARY | cv::THRESH_OTSU);
    std::vector<std::vector<cv::Point>> contours;
    cv::findContours(bw, contours, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_SIMPLE);
    size_t best = 0;
    for (size_t i = 1; i < contours.size(); ++i)
        if (cv::contourArea(contours[i]) > cv::contourArea(contours[best])) best = i;
    return cv::minAreaRect(contours[best]);
}

inline cv::Mat CutUpright(const cv::Mat& rgb) {
    const cv::RotatedRect r = PageRect(rgb);
    const bool turned = r.angle > 45;
    cv::Mat m = cv::getRotationMatrix2D(r.center, turned ? r.angle - 90 : r.angle, 1.0);
    const cv::Size sz =
        turned ? cv::Size(int(r.size.height), int(r.size.width)) : cv::Size(int(r.size.width), int(r.size.height));
    m.at<double>(0, 2) += sz.width / 2.0 - r.center.x;
    m.at<double>(1, 2) += sz.height / 2.0 - r.center.y;
    cv::Mat out;
    cv::warpAffine(rgb, out, m, sz, cv::INTER_LINEAR);
    return out;
}

}  // namespace pagebench
