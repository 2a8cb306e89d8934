#pragma once
// What a person sees of a reconstructed known head, beside its shape: how like the photo it looks
// when drawn by the photo's camera, where its features are drawn, how far each region followed the
// points, and the colour step at the texture's front/profile fade.
#include <array>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "testing/KnownHeads.h"

class THeadAttributes;

// A head as corner positions in the engine's layout: the head mesh and both eyeballs.
struct HeadCorners {
    std::vector<float> head, leftEye, rightEye;
};

// The corners every known head and every result share, by what they stand for.
struct LikenessAnchors {
    int noseTip = -1, chin = -1, mouth = -1;
    std::array<int, 2> mouthCorners{-1, -1};  // nearest the generic head's front mouth corners (left, right)
    std::array<int, 2> ears{-1, -1};          // nearest its front ear points (left, right)
    std::array<int, 2> frontEye{1, 6};        // the front eye centre point of the LeftEye and RightEye meshes
};
LikenessAnchors FindAnchors(const KnownHeadMaker& maker, const GenericData& generic, const HeadCorners& undeformed);

// Mean CIE76 colour difference (Lab, L 0..100) inside a mask: overall, eye boxes, mouth box.
struct PhotoLikeness {
    double all = -1, eyes = -1, mouth = -1;
};
// The result drawn unlit by the photo's camera against the photo; `truthCorners` gives the true face
// mask (its triangles within `faceRadius` model units of the nose tip), `truthFront` the 27 true
// front points in 3D (the boxes around eyes and mouth). `side`: the profile camera. `shown`, when
// given: the result with the mask's outline (green) and the boxes (eyes yellow, mouth red).
PhotoLikeness ComparePhoto(const cv::Mat& photo, const cv::Mat& result, const HeadCorners& truth,
                           const LikenessAnchors& anchors, const std::vector<Vec3>& truthFront, bool side,
                           double faceRadius, cv::Mat* shown = nullptr);

// Where a result stands before the photo cameras. A run reconstructs at the generic head's width in
// its own frame: how large the head was in the photo and where it stood are no part of the result.
// So the result is brought to the photo's size (the run's head width over the generic head's) about
// its nose tip, and the tip is put where the run's points put it, as the texture was taken.
struct PhotoPlacement {
    bool valid = false;
    double size = 1;
    cv::Vec3d tip, at;  // the result's nose tip; where the points put it, in the photo cameras' units
    cv::Vec3d operator()(const cv::Vec3d& p) const { return at + size * (p - tip); }
};
PhotoPlacement PlaceOnPhoto(const HeadCorners& undeformed, const HeadCorners& result, const LikenessAnchors& anchors,
                            const THeadAttributes& points, bool profileMirrored);
// A result's view drawn by a photo camera, moved as `placement` moves the head (the cameras are
// orthographic, so a scale and shift of the picture); uncovered pixels take `background`.
cv::Mat PlacedView(const cv::Mat& view, const PhotoPlacement& placement, bool side, const cv::Vec3b& background);

// Where the placed result's features are drawn against the truth's, % of the true eye distance (the
// worse of each pair; from the side, the eye and mouth corner the side photo shows); front and
// profile cameras.
struct Registration {
    double eyes = -1, mouth = -1, nose = -1, chin = -1;
};
Registration CompareRegistration(const HeadCorners& truth, const HeadCorners& result, const LikenessAnchors& anchors,
                                 const PhotoPlacement& placement, bool side);

// Of each region's requested move (where the points put its feature, against where the generic
// head has it, both from the nose tip; the nose's: its depth in front of the eyes), the share its
// anchor made, the result brought to the photo's size first: 100 is the whole move. NaN when less
// than 2 mm was asked for.
struct RegionReach {
    double eyes = std::nan(""), nose = std::nan(""), mouth = std::nan(""), ears = std::nan("");
};
RegionReach MeasureReach(const GenericData& generic, const HeadCorners& undeformed, const HeadCorners& result,
                         const LikenessAnchors& anchors, const THeadAttributes& points, bool profileMirrored);

// The colour step across the head texture's front/profile cross-fades, median over the rows from
// eyes to mouth, both sides (CIE76). `inside` is the same step taken a fade's width inside the
// front part: what the face's own shading gives over that distance.
struct SeamStep {
    double step = -1, inside = -1;
};
// `shown`, when given: the atlas with the fades' columns (yellow) and the measured rows' ends (red).
SeamStep MeasureSeam(const cv::Mat& atlas, const THeadAttributes& points, cv::Mat* shown = nullptr);

// Close-ups of both eyes and of the mouth (boxes around the true front points), each scaled to
// `height` pixels: the image is cut out of `image` at the same place for every head drawn with the
// front camera.
cv::Mat EyesCloseUp(const cv::Mat& image, const std::vector<Vec3>& truthFront, int height);
cv::Mat MouthCloseUp(const cv::Mat& image, const std::vector<Vec3>& truthFront, int height);
