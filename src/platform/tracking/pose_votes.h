// Pose votes: which of a target's candidate matches agree on where the target is.
//
// Every match of a frame keypoint to a target keypoint predicts the target's pose in the
// frame up to perspective: its turn (the two keypoints' orientations), its scale (their
// sizes) and so where the target's centre lands. Correct matches agree; wrong ones scatter.
// The predictions go into a histogram over (turn, scale, centre x, centre y), each into the
// two nearest bins along every axis (turn bins 30 degrees, scale bins a factor 1.41 apart,
// position bins a quarter of the target's size at that scale), and the fullest bin's matches
// are the cluster. Among the hundreds of matches a cluttered frame gives, of which a small or
// blurred target has a few dozen, this leaves the robust fit a clear majority (a generalised
// Hough transform, as in Lowe's object recognition).
//
// Thread safety: pure function; any thread.
#pragma once

#include <cstddef>
#include <vector>

#include <opencv2/core.hpp>

namespace velmo::tracking {

struct PoseVote {
    cv::Point2f targetPoint;  // target pixels
    cv::Point2f framePoint;   // frame pixels
    float turn = 0;           // radians, frame keypoint orientation minus the target keypoint's
    float scale = 1;          // frame keypoint size over the target keypoint's
};

// Indices into `votes` of the densest cluster, for a target of `targetSize`; empty when
// there are no votes.
std::vector<size_t> densestPoseCluster(const std::vector<PoseVote>& votes, cv::Size targetSize);

}  // namespace velmo::tracking
