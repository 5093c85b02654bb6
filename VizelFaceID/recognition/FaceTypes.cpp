/*
 * Gives the Portuguese text for alignment tiers and for the errors of embedding and recognition.
 * The errors nest, so RecognitionError passes an embedding failure to EmbeddingError, which passes
 * it on to the specific error that holds the words. Tier texts also work in reverse, through
 * alignmentTierFromRaw().
 */
#include "VizelFaceID/recognition/FaceTypes.h"

namespace vizel {

// These texts double as identifiers: alignmentTierFromRaw() compares against them, so rewording
// one means that text produced earlier no longer maps back to its tier.
QString rawValue(AlignmentTier tier) {
  switch (tier) {
    case AlignmentTier::fivePoint: return QStringLiteral("5 pontos");
    case AlignmentTier::twoPoint: return QStringLiteral("2 pontos (só os olhos)");
    case AlignmentTier::paddedCrop: return QStringLiteral("recorte com margem (sem alinhamento)");
  }
  return {};
}

std::optional<AlignmentTier> alignmentTierFromRaw(const QString& raw) {
  // Matching is exact, including case and accents. A new tier must be added to this list too, or
  // its text will not be recognised.
  for (auto t : {AlignmentTier::fivePoint, AlignmentTier::twoPoint, AlignmentTier::paddedCrop})
    if (rawValue(t) == raw) return t;
  return std::nullopt;
}

QString ArcFaceEmbedderError::description() const {
  // One overload per alternative: adding an error kind without its text here stops the build
  // instead of leaving a blank message.
  struct Visitor {
    QString operator()(const ModelNotFound&) const {
      return QStringLiteral(
          "fr_feature.onnx não encontrado entre os modelos do app. Rode scripts/fetch-face-models para instalar os "
          "modelos de rosto.");
    }
    QString operator()(const ModelLoadFailed& e) const {
      return QStringLiteral("Não foi possível carregar o modelo ONNX do ArcFace: ") + e.reason;
    }
    QString operator()(const PixelBufferCreationFailed&) const {
      return QStringLiteral("Não foi possível preparar a imagem alinhada do rosto para o modelo.");
    }
    QString operator()(const UnexpectedInputSize& e) const {
      // The %1 marker appears twice and one arg() fills both. With 112 expected and 96 by 80
      // received, the text reads 112x112 and then 96x80.
      return QStringLiteral("O ArcFaceEmbedder espera uma imagem alinhada de %1x%1, mas recebeu %2x%3. Passe o rosto "
                            "pelo FaceAligner antes.")
          .arg(e.expected)
          .arg(e.got.first)
          .arg(e.got.second);
    }
    QString operator()(const UnexpectedOutput& e) const {
      return QStringLiteral("O modelo ArcFace gerou uma saída inesperada: ") + e.detail;
    }
  };
  return std::visit(Visitor{}, kind);
}

QString description(FaceEmbedderError error) {
  switch (error) {
    case FaceEmbedderError::noObservation:
      return QStringLiteral("Não foi possível gerar um feature print para esta imagem.");
    case FaceEmbedderError::unsupportedElementType:
      return QStringLiteral("O feature print usou um tipo de elemento inesperado.");
  }
  return {};
}

QString EmbeddingError::description() const {
  if (auto* a = std::get_if<ArcFaceEmbedderError>(&error)) return a->description();
  // The namespace is spelled out because the plain name would find this member function, which
  // takes no argument.
  if (auto* f = std::get_if<FaceEmbedderError>(&error)) return vizel::description(*f);
  // The remaining alternative is ready-made text. std::get throws if the variant holds anything
  // else, so a new alternative needs its own branch above.
  return std::get<QString>(error);
}

QString description(FaceRecognitionPipelineError error) {
  switch (error) {
    case FaceRecognitionPipelineError::noFaceDetected: return QStringLiteral("Nenhum rosto encontrado na imagem.");
    case FaceRecognitionPipelineError::alignmentFailed: return QStringLiteral("Não foi possível alinhar o rosto encontrado.");
  }
  return {};
}

QString RecognitionError::description() const {
  if (auto* p = std::get_if<FaceRecognitionPipelineError>(&error)) return vizel::description(*p);
  // Works by elimination: whatever is not a pipeline error must be an EmbeddingError, which
  // resolves its own nested kinds.
  return std::get<EmbeddingError>(error).description();
}

}  // namespace vizel
