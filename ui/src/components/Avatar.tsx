import { useEffect, useRef, useState } from "react";
import { avatarUrl, skinUrl } from "../site";

/** Draws the face of a skin (with its overlay) onto an 8 x 8 canvas. */
export function drawFace(canvas: HTMLCanvasElement, skin: HTMLImageElement): void {
  const ctx = canvas.getContext("2d");
  if (!ctx) return;
  const s = skin.naturalWidth / 64;
  ctx.imageSmoothingEnabled = false;
  ctx.clearRect(0, 0, 8, 8);
  ctx.drawImage(skin, 8 * s, 8 * s, 8 * s, 8 * s, 0, 0, 8, 8);
  ctx.drawImage(skin, 40 * s, 8 * s, 8 * s, 8 * s, 0, 0, 8, 8);
}

export function Avatar({ nickname, size = 48 }: { nickname: string; size?: number }) {
  const [loaded, setLoaded] = useState(false);
  const canvas = useRef<HTMLCanvasElement>(null);
  useEffect(() => {
    setLoaded(false);
    const skin = new Image();
    skin.onload = () => {
      if (canvas.current) drawFace(canvas.current, skin);
    };
    skin.src = skinUrl(nickname);
    return () => {
      skin.onload = null;
    };
  }, [nickname]);
  return (
    <div className="avatar" style={{ width: size, height: size }}>
      <canvas ref={canvas} width={8} height={8} className="avatar-face" hidden={loaded} aria-hidden />
      <img
        key={nickname}
        src={avatarUrl(nickname)}
        alt=""
        className="avatar-img"
        hidden={!loaded}
        onLoad={() => setLoaded(true)}
        onError={() => setLoaded(false)}
        draggable={false}
      />
    </div>
  );
}
