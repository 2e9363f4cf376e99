// The decorative scene behind the screens: a dark scene with a glowing rift and floating shards.
export function Backdrop({ art }: { art?: string | null }) {
  return (
    <div className="scene" aria-hidden>
      {art && <div className="scene-art" style={{ backgroundImage: `url("${art}")` }} />}
      {!art && <div className="scene-rift" />}
      <div className="scene-shards">
        {Array.from({ length: 9 }, (_, i) => (
          <span key={i} className={`shard shard-${i}`} />
        ))}
      </div>
      <div className="scene-shade" />
    </div>
  );
}
